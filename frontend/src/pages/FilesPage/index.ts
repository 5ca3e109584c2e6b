export { default } from "./FilesPage";
