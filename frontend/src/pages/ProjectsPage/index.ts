export { default } from "./ProjectsPage";
