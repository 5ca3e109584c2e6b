export { default } from "./FileDetailPage";
