export { default } from "./ChatPage";
