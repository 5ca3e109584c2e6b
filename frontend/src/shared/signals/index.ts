export { SignalWhenThenCard } from "./SignalWhenThenCard";
export { GroupsThatStandOut } from "./GroupsThatStandOut";
export * from "./signalText";
export { GroupsThatStandOutPanel } from "./GroupsThatStandOutPanel";
