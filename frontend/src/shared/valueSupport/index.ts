export * from "./valueSupport";
export { ValueSupportNote } from "./ValueSupportNote";
