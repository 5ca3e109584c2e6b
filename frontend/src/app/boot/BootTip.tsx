import { useEffect, useState } from "react";
import { BOOT_TIPS, markSeen, SEEN_TIPS_KEY, tipOrder, type BootTip as Tip } from "./bootTips";

export const TIP_TIMES_MS = [2_000, 18_000, 30_000, 45_000];

function audience(): "first_run" | "returning" {
  try {
    return localStorage.getItem("orven-setup-complete") === "true" ? "returning" : "first_run";
  } catch {
    return "returning";
  }
}

function readSeen(): string[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(SEEN_TIPS_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

function writeSeen(seen: string[]): void {
  try {
    localStorage.setItem(SEEN_TIPS_KEY, JSON.stringify(seen));
  } catch {
    /* the rotation simply starts over next time */
  }
}

/** Up to four tips while the splash is up, each replacing the one before. */
export function BootTip() {
  const [order] = useState<Tip[]>(() => tipOrder(BOOT_TIPS, audience(), readSeen()).slice(0, TIP_TIMES_MS.length));
  const [shown, setShown] = useState<Tip | null>(null);
  useEffect(() => {
    const timers = order.map((tip, i) =>
      setTimeout(() => {
        setShown(tip);
        writeSeen(markSeen(readSeen(), tip.id));
      }, TIP_TIMES_MS[i]),
    );
    return () => timers.forEach(clearTimeout);
  }, [order]);
  if (!shown) return null;
  return (
    <p className="boot-tip" aria-live="polite">
      {shown.text}
    </p>
  );
}
