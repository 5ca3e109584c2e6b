import { useEffect, useState, useSyncExternalStore } from "react";
import { HealthMonitor } from "./healthMonitor";

/** Starts the page's one health monitor and follows its snapshot. */
export function useHealthMonitor(factory: () => HealthMonitor = () => new HealthMonitor()) {
  const [monitor] = useState(factory);
  useEffect(() => {
    monitor.start();
    return () => monitor.stop();
  }, [monitor]);
  const snapshot = useSyncExternalStore(monitor.subscribe, () => monitor.snapshot);
  return { monitor, snapshot };
}
