export { default } from "./ColumnsPage";
