export { default } from "./TemplatesPage";
