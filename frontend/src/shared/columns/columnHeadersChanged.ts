import { useEffect, useState } from "react";

export const COLUMN_HEADERS_CHANGED_EVENT = "orven:column-headers-changed";

/** Every rename of a column, stored or displayed, raises this. */
export function notifyColumnHeadersChanged(): void {
  window.dispatchEvent(new Event(COLUMN_HEADERS_CHANGED_EVENT));
}

/** A counter that grows on each rename, for use as a reload key. */
export function useColumnHeadersVersion(): number {
  const [n, setN] = useState(0);
  useEffect(() => {
    const bump = () => setN((x) => x + 1);
    window.addEventListener(COLUMN_HEADERS_CHANGED_EVENT, bump);
    return () => window.removeEventListener(COLUMN_HEADERS_CHANGED_EVENT, bump);
  }, []);
  return n;
}
