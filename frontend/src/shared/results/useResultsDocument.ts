import { useEffect, useSyncExternalStore } from "react";
import { ResultsDocumentStore, type ResultsSnapshot } from "./resultsDocumentStore";

let shared: ResultsDocumentStore | null = null;
let watching = false;

/** The window's one Results document store. */
export function resultsDocument(): ResultsDocumentStore {
  if (!shared) shared = new ResultsDocumentStore();
  if (!watching && typeof window !== "undefined") {
    watching = true;
    const store = shared;
    const leave = () => store.flush(true);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "hidden") leave();
    });
    window.addEventListener("pagehide", leave);
    // Another window switching projects changes the key this store follows.
    window.addEventListener("storage", () => store.sync());
  }
  return shared;
}

/** The Results document of the active project, re-read when the project changes. */
export function useResultsDocument(activeProject?: string | null): ResultsSnapshot & { store: ResultsDocumentStore } {
  const store = resultsDocument();
  const snap = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => {
    store.sync();
  }, [store, activeProject]);
  return { ...snap, store };
}
