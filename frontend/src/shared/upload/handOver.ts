/**
 * Files that reach the upload page from outside it (a drop on the window, the
 * projects page). One receiver at a time; a batch delivered while nobody
 * listens waits up to 15 seconds for the page to open.
 */
export const HAND_OVER_MAX_AGE_MS = 15_000;

type Receiver = (files: File[]) => void;

let receiver: Receiver | null = null;
let queued: { files: File[]; time: number } | null = null;
const paths = new WeakMap<File, string>();

export function deliverFiles(files: File[], now: number = Date.now()): "delivered" | "queued" {
  if (receiver) {
    receiver(files);
    return "delivered";
  }
  queued = { files, time: now };
  return "queued";
}

/** Registers the receiver and hands it a fresh queued batch; returns the unregister function. */
export function registerFileReceiver(fn: Receiver, now: number = Date.now()): () => void {
  receiver = fn;
  const batch = queued;
  queued = null;
  if (batch && now - batch.time <= HAND_OVER_MAX_AGE_MS) fn(batch.files);
  return () => {
    if (receiver === fn) receiver = null;
  };
}

/** Remembers the native path a file was read from, so the upload can name it. */
export function rememberFilePath(file: File, path: string): void {
  paths.set(file, path);
}

export function filePathOf(file: File): string | undefined {
  return paths.get(file);
}

export function resetHandOverForTests(): void {
  receiver = null;
  queued = null;
}
