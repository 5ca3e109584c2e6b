import { useRef } from "react";
import type { UniverApi } from "./gridFacade";

/**
 * What the grid, the edits and the saves share without a render: the grid's facade, the
 * page's copy of the cell values, whether the page itself is writing cells (so its own
 * writes are not taken for edits), and the new column still waiting for its formula.
 */
export function useSheetRefs() {
  return {
    apiRef: useRef<UniverApi | null>(null),
    mirror: useRef(new Map<string, unknown>()),
    restoring: useRef(false),
    pendingName: useRef<string | null>(null),
  };
}

export type SheetRefs = ReturnType<typeof useSheetRefs>;
