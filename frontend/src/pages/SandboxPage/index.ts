export { default } from "./SandboxPage";
