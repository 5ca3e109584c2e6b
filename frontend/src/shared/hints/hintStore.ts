import { api } from "../api";

const LEGACY_PREFIX = "orven-hint-";
const MIGRATED_KEY = "orven-hints-migrated";

let dismissed: Set<string> | null = null;
let loading: Promise<void> | null = null;
let migrated = false;
const listeners = new Set<() => void>();

function publish() {
  for (const l of [...listeners]) l();
}

export function subscribeHints(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Null until the backend has said which hints the user dismissed. */
export function dismissedHints(): Set<string> | null {
  return dismissed;
}

/** Moves dismissals that older versions kept in local storage to the backend, once. */
async function migrateLegacy(): Promise<void> {
  if (migrated) return;
  try {
    if (localStorage.getItem(MIGRATED_KEY) === "1") {
      migrated = true;
      return;
    }
    const keys = Object.keys(localStorage).filter((k) => k.startsWith(LEGACY_PREFIX));
    if (keys.length === 0) {
      localStorage.setItem(MIGRATED_KEY, "1");
      migrated = true;
      return;
    }
    const ids = keys.map((k) => k.slice(LEGACY_PREFIX.length));
    const reply = await api.post("/hints/dismiss", { body: { ids } });
    const listed = new Set(reply?.dismissed ?? []);
    if (ids.every((id) => listed.has(id))) {
      keys.forEach((k) => localStorage.removeItem(k));
      localStorage.setItem(MIGRATED_KEY, "1");
      migrated = true;
    }
  } catch {
    /* tried again on the next load */
  }
}

export function loadHints(): Promise<void> {
  if (!loading) {
    loading = (async () => {
      await migrateLegacy();
      try {
        const reply = await api.get("/hints/dismissed");
        dismissed = new Set(reply?.dismissed ?? []);
      } catch {
        dismissed = new Set();
      }
      publish();
    })().finally(() => {
      loading = null;
    });
  }
  return loading;
}

/** Hides a hint at once and tells the backend; a refused save shows it again. */
export async function dismissHint(id: string): Promise<void> {
  dismissed = new Set(dismissed ?? []);
  dismissed.add(id);
  publish();
  try {
    await api.post("/hints/dismiss", { body: { ids: [id] } });
  } catch {
    dismissed = new Set(dismissed);
    dismissed.delete(id);
    publish();
  }
}

/** Shows every hint again; false when the backend did not take it. */
export async function resetHints(): Promise<boolean> {
  try {
    await api.post("/hints/reset");
  } catch {
    return false;
  }
  dismissed = new Set();
  publish();
  return true;
}

export function resetHintStoreForTests(): void {
  dismissed = null;
  loading = null;
  migrated = false;
  listeners.clear();
}
