import { WifiOff } from "lucide-react";
import { useEffect, useState } from "react";
import { apiFetch } from "../../shared/api";

export const OFFLINE_MODE_CHANGED_EVENT = "orven-offline-mode-changed";
const POLL_MS = 30_000;

async function readOffline(): Promise<boolean> {
  try {
    const res = await apiFetch("/settings/offline");
    if (!res.ok) return false;
    const body = (await res.json()) as { data?: { enabled?: unknown } };
    return body?.data?.enabled === true;
  } catch {
    return false;
  }
}

/** Tells the user when ORVEN makes no network connection of its own. */
export function OfflineBadge({ gateMode }: { gateMode: boolean }) {
  const [offline, setOffline] = useState(false);
  useEffect(() => {
    if (gateMode) return;
    let live = true;
    const refresh = () => void readOffline().then((v) => live && setOffline(v));
    refresh();
    const timer = setInterval(refresh, POLL_MS);
    window.addEventListener(OFFLINE_MODE_CHANGED_EVENT, refresh);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener(OFFLINE_MODE_CHANGED_EVENT, refresh);
    };
  }, [gateMode]);
  if (gateMode || !offline) return null;
  return (
    <span className="offline-badge no-drag" title="ORVEN is not making any network connection of its own.">
      <WifiOff aria-hidden size={14} />
      Offline mode
    </span>
  );
}
