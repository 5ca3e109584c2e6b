export { default } from "./ExperimentsPage";
