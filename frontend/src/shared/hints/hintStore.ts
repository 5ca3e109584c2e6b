import { apiFetch, apiJson, saveSetting } from "../api";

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
    const body = await apiJson<{ dismissed?: string[] }>("/hints/dismiss", { method: "POST", body: JSON.stringify({ ids }) });
    const listed = new Set(body.data?.dismissed ?? []);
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
        const body = await apiJson<{ dismissed?: string[] }>("/hints/dismissed");
        dismissed = new Set(body.data?.dismissed ?? []);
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
    const res = await apiFetch("/hints/dismiss", { method: "POST", body: JSON.stringify({ ids: [id] }) });
    if (!res.ok) throw new Error(String(res.status));
  } catch {
    dismissed = new Set(dismissed);
    dismissed.delete(id);
    publish();
  }
}

export async function resetHints(): Promise<boolean> {
  const r = await saveSetting("/hints/reset", {});
  if (r.ok) {
    dismissed = new Set();
    publish();
  }
  return r.ok;
}

export function resetHintStoreForTests(): void {
  dismissed = null;
  loading = null;
  migrated = false;
  listeners.clear();
}
