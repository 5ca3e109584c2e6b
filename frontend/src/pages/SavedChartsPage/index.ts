export { default } from "./SavedChartsPage";
