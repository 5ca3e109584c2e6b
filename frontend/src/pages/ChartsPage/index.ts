export { default } from "./ChartsPage";
