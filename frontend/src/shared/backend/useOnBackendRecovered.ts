import { useEffect, useRef } from "react";
import { useBackendStatus } from "./backendStatusContext";

/** Runs `callback` each time the backend comes back after being offline. */
export function useOnBackendRecovered(callback: () => void): void {
  const status = useBackendStatus();
  const previous = useRef(status);
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    if (previous.current === "error" && status === "ok") latest.current();
    previous.current = status;
  }, [status]);
}
