export { default } from "./SignalsPage";
