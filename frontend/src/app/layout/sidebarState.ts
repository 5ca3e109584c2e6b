import { useEffect, useState } from "react";
import { readStored, writeStored } from "../../shared/storage";

export const SIDEBAR_KEY = "orven-sidebar-collapsed";
export const AUTO_COLLAPSE_BELOW_PX = 1_000;

/** A stored choice wins at every width; without one, narrow windows collapse the sidebar. */
export function isSidebarCollapsed(stored: string | null, windowWidth: number): boolean {
  if (stored === "1" || stored === "true") return true;
  if (stored === "0" || stored === "false") return false;
  return windowWidth < AUTO_COLLAPSE_BELOW_PX;
}

export function useSidebarCollapsed(): [boolean, () => void] {
  const [stored, setStored] = useState(() => readStored(SIDEBAR_KEY));
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const collapsed = isSidebarCollapsed(stored, width);
  const toggle = () => {
    const next = collapsed ? "0" : "1";
    writeStored(SIDEBAR_KEY, next);
    setStored(next);
  };
  return [collapsed, toggle];
}
