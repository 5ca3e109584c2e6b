export { default } from "./SettingsPage";
