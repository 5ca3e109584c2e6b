export { default } from "./SetupPage";
