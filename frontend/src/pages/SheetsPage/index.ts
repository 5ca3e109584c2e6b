export { default } from "./SheetsPage";
