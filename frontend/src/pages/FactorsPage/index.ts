export { default } from "./FactorsPage";
