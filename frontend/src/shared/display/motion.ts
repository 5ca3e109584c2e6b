import { readStored, writeStored } from "../storage";

export type MotionLevel = "off" | "less" | "standard" | "more";
export const ANIMATIONS_KEY = "orven-animations";
export const MOTION_KEY = "orven-motion";

export function readMotion(): MotionLevel {
  if (readStored(ANIMATIONS_KEY) === "off") return "off";
  const level = readStored(MOTION_KEY);
  return level === "less" || level === "standard" || level === "more" ? level : "standard";
}

export function applyMotion(level: MotionLevel = readMotion()): void {
  const root = document.documentElement;
  root.dataset.motion = level;
  root.classList.toggle("no-animations", level === "off");
}

export function setMotion(level: MotionLevel): void {
  if (level === "off") {
    writeStored(ANIMATIONS_KEY, "off");
  } else {
    writeStored(ANIMATIONS_KEY, "on");
    writeStored(MOTION_KEY, level);
  }
  applyMotion(level);
}

/** Switches animations back on, keeping the chosen level (the hold-to-reset gesture). */
export function resetMotion(): void {
  writeStored(ANIMATIONS_KEY, "on");
  applyMotion();
}

/** Applies the stored level now and whenever another window changes it. */
export function watchMotion(): () => void {
  applyMotion();
  const onStorage = (e: StorageEvent) => {
    if (e.key === ANIMATIONS_KEY || e.key === MOTION_KEY) applyMotion();
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}
