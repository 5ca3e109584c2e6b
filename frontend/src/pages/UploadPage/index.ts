export { default } from "./UploadPage";
