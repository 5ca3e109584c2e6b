export { default } from "./ProjectHistoryPage";
