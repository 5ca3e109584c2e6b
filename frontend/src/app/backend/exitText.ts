import type { BackendExitRecord } from "../../shared/backend/backendStatusContext";

const DIAGNOSTICS = "ORVEN saved diagnostics. Go to Settings -> Diagnostics to export them.";
const NATIVE_CRASH = new Set(["SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGTRAP", "SIGABRT"]);

const KNOWN_CODES: Record<number, { cause: string; guess?: boolean }> = {
  [-1073740940]: { cause: "a memory error inside ORVEN's engine (heap corruption)" },
  [-1073741819]: { cause: "a memory access error inside ORVEN's engine" },
  [-1073740791]: { cause: "a crash inside ORVEN's engine (a memory-safety guard tripped)" },
  1: { cause: "an error while starting, or it was closed by something else on this computer", guess: true },
};

function baseText(r: BackendExitRecord): string {
  if (r.giveUp) return `ORVEN's engine did not finish starting. ${DIAGNOSTICS}`;
  const sig = r.signalName ?? "";
  if (NATIVE_CRASH.has(sig)) return `ORVEN's engine crashed (a native component failed, signal ${sig}). ${DIAGNOSTICS}`;
  if (sig === "SIGKILL") {
    return `ORVEN's engine was likely stopped by the system or another app (for example when the Mac ran low on memory). ${DIAGNOSTICS}`;
  }
  if (sig === "SIGTERM") return `ORVEN's engine was asked to stop by the system or another app. ${DIAGNOSTICS}`;
  const known = r.code === null ? undefined : KNOWN_CODES[r.code];
  if (known) return `ORVEN's engine stopped: ${known.guess ? "likely " : ""}${known.cause} (exit code ${r.code}).`;
  return `ORVEN's engine stopped unexpectedly (exit code ${r.code}). ${DIAGNOSTICS}`;
}

/** What the page tells the user about a backend that exited. */
export function exitText(record: BackendExitRecord): string {
  const text = baseText(record);
  return record.restartFailed || record.restartTimedOut ? `${text} ORVEN could not restart it by itself.` : text;
}
