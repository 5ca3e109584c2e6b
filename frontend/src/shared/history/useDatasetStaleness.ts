import { useCallback, useEffect, useState } from "react";
import { apiJson } from "../api";

export interface LastChange {
  applied_at: string;
  sentence: string | null;
}

async function lastChangeOf(id: string): Promise<LastChange | null> {
  try {
    const body = await apiJson<{ last_change: LastChange | null }>(`/datasets/${encodeURIComponent(id)}/history/last-changed`);
    return body.data?.last_change ?? null;
  } catch {
    return null;
  }
}

/**
 * The last change of each dataset (id → change, null when none or unreadable).
 * With `refetchOnFocus` it reads again whenever the window regains focus or the
 * page becomes visible again.
 */
export function useDatasetStaleness(ids: string[], { refetchOnFocus = false }: { refetchOnFocus?: boolean } = {}): Record<string, LastChange | null> {
  const key = [...new Set(ids)].sort().join("\u0000");
  const [found, setFound] = useState<Record<string, LastChange | null>>({});
  const [epoch, setEpoch] = useState(0);
  const again = useCallback(() => setEpoch((n) => n + 1), []);
  useEffect(() => {
    let live = true;
    const wanted = key ? key.split("\u0000") : [];
    void Promise.all(wanted.map(async (id) => [id, await lastChangeOf(id)] as const)).then((pairs) => {
      if (live) setFound(Object.fromEntries(pairs));
    });
    return () => {
      live = false;
    };
  }, [key, epoch]);
  useEffect(() => {
    if (!refetchOnFocus) return;
    const onVisible = () => {
      if (document.visibilityState === "visible") again();
    };
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [refetchOnFocus, again]);
  return found;
}
