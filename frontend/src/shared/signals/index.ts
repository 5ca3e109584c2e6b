export { SignalWhenThenCard } from "./SignalWhenThenCard";
export { GroupsThatStandOut } from "./GroupsThatStandOut";
export * from "./signalText";
