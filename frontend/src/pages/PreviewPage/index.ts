export { default } from "./PreviewPage";
