import { useCallback, useSyncExternalStore } from "react";

/**
 * What the user is in the middle of on a card (its open menu, a name being typed), kept by
 * the page under the dataset's id. A card moves into its file's group, or out of it, when
 * the project's datasets and files answer apart, and React then mounts it anew: kept here,
 * the open menu and the typed name outlive that.
 */
export class CardMemory {
  private readonly values = new Map<string, unknown>();
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  get<T>(key: string, fallback: T): T {
    return this.values.has(key) ? (this.values.get(key) as T) : fallback;
  }

  /** Stores a value and tells the cards; `quiet` stores a flag no card draws. */
  set(key: string, value: unknown, quiet = false) {
    if (this.values.has(key) && Object.is(this.values.get(key), value)) return;
    this.values.set(key, value);
    if (!quiet) for (const listener of this.listeners) listener();
  }
}

/** A card's state that survives the card being mounted anew (see CardMemory). */
export function useRemembered<T>(memory: CardMemory, key: string, fallback: T): [T, (value: T) => void] {
  const value = useSyncExternalStore(memory.subscribe, () => memory.get(key, fallback));
  const set = useCallback((next: T) => memory.set(key, next), [memory, key]);
  return [value, set];
}
