export { default } from "./JanitorPage";
