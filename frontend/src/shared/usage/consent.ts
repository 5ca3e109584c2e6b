import { api } from "../api";
import { clearedBetweenTests } from "../clearedBetweenTests";

export const DEFERRED_QUEUE_KEY = "orven-deferred-telemetry";

let enabled = false;

export function isUsageEnabled(): boolean {
  return enabled;
}

/** Turning usage events off also drops whatever was waiting to be sent. */
export function setUsageEnabled(value: boolean): void {
  enabled = value;
  if (!value) {
    try {
      localStorage.removeItem(DEFERRED_QUEUE_KEY);
    } catch {
      /* storage unavailable: nothing to drop */
    }
  }
}
clearedBetweenTests(() => setUsageEnabled(false));

/** Reads the saved consent; a failed read leaves the flag as it was. */
export async function loadUsageConsent(): Promise<void> {
  try {
    enabled = Boolean((await api.get("/settings/telemetry"))?.enabled);
  } catch {
    /* keep the current flag */
  }
}
