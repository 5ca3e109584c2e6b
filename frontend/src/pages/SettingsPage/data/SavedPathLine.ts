export { SavedPathLine } from "../../../shared/components/SavedPathLine";
