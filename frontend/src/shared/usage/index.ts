export { isUsageEnabled, setUsageEnabled, loadUsageConsent, DEFERRED_QUEUE_KEY } from "./consent";
export { sendUsageEvent, queueUsageEvent, flushUsageQueue } from "./sendUsageEvent";
export { screenForPath, isValidUsageName } from "./screens";
export * from "./events";
