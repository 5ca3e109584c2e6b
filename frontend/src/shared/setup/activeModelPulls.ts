import { useSyncExternalStore } from "react";

/**
 * Model downloads in flight anywhere on the page, so that screens which did not
 * start a download still know one is running and how far it got.
 */
export interface ActivePullsSnapshot {
  active: boolean;
  /** The furthest any running download has got, in percent. */
  percent: number;
  /** When the last download finished, in milliseconds since the epoch. */
  landedAt: number | null;
}

export interface ModelPullHandle {
  progress: (percent: number) => void;
  landed: () => void;
  end: () => void;
}

const pulls = new Map<number, { model: string; percent: number }>();
const listeners = new Set<() => void>();
let nextKey = 1;
let landedAt: number | null = null;
let snapshot: ActivePullsSnapshot = { active: false, percent: 0, landedAt: null };

function publish(): void {
  let percent = 0;
  for (const p of pulls.values()) percent = Math.max(percent, p.percent);
  snapshot = { active: pulls.size > 0, percent, landedAt };
  listeners.forEach((l) => l());
}

export function beginModelPull(model: string): ModelPullHandle {
  const key = nextKey++;
  pulls.set(key, { model, percent: 0 });
  publish();
  return {
    progress(percent) {
      const p = pulls.get(key);
      if (!p || !Number.isFinite(percent)) return;
      p.percent = Math.min(100, Math.max(0, percent));
      publish();
    },
    landed() {
      landedAt = Date.now();
      publish();
    },
    end() {
      if (pulls.delete(key)) publish();
    },
  };
}

export function activeModelPullsSnapshot(): ActivePullsSnapshot {
  return snapshot;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useActiveModelPulls(): ActivePullsSnapshot {
  return useSyncExternalStore(subscribe, activeModelPullsSnapshot, activeModelPullsSnapshot);
}
