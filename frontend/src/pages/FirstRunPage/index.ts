export { default } from "./FirstRunPage";
