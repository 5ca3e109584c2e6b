export * from "./rangeSelection";
export { useRangeSelection, type RangeSelectionOptions } from "./useRangeSelection";
