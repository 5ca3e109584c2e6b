export { useDatasetStaleness, type LastChange } from "./useDatasetStaleness";
export { FreshnessNotice } from "./FreshnessNotice";
export { CarriedFromRefreshNotice } from "./CarriedFromRefreshNotice";
export { isStale, changeWords } from "./freshness";
