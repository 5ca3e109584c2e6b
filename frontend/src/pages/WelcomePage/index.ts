export { default } from "./WelcomePage";
