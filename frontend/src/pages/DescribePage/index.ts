export { default } from "./DescribePage";
