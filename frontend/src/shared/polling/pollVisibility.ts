import { isShell } from "../shell/bridge";
import { shellWindow } from "../shell/shellWindow";

const MINIMIZED_CHECK_MS = 5_000;

const subscribers = new Set<() => void>();
let minimized = false;
let teardown: (() => void) | null = null;

/** The page is active when it is visible and, in the shell, its window is not minimized. */
export function isPageActive(): boolean {
  if (typeof document !== "undefined" && document.visibilityState !== "visible") return false;
  return !minimized;
}

function resumeAll(): void {
  if (!isPageActive()) return;
  for (const fn of [...subscribers]) fn();
}

async function checkMinimized(): Promise<void> {
  let now: boolean;
  try {
    now = Boolean(await shellWindow.isMinimized());
  } catch {
    return;
  }
  if (now !== minimized) {
    minimized = now;
    resumeAll();
  }
}

function startWatcher(): () => void {
  const onVisibility = () => {
    if (document.visibilityState === "visible") resumeAll();
  };
  document.addEventListener("visibilitychange", onVisibility);
  const stops: Array<() => void> = [() => document.removeEventListener("visibilitychange", onVisibility)];
  if (isShell()) {
    stops.push(shellWindow.onFocusChanged(() => void checkMinimized()));
    stops.push(shellWindow.onResized(() => void checkMinimized()));
    const timer = setInterval(() => void checkMinimized(), MINIMIZED_CHECK_MS);
    stops.push(() => clearInterval(timer));
  }
  return () => {
    for (const stop of stops) stop();
    minimized = false;
  };
}

/** Runs `fn` whenever the page becomes active again; returns the unsubscribe function. */
export function onPageResume(fn: () => void): () => void {
  subscribers.add(fn);
  if (!teardown) teardown = startWatcher();
  return () => {
    subscribers.delete(fn);
    if (subscribers.size === 0 && teardown) {
      teardown();
      teardown = null;
    }
  };
}
