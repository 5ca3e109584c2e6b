import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { readStored, writeStored } from "../storage";

export const ZOOM_LEVELS = ["90", "100", "110", "125"] as const;
export type Zoom = (typeof ZOOM_LEVELS)[number];
export const ZOOM_KEY = "orven-zoom";

interface ZoomValue {
  zoom: Zoom;
  setZoom: (z: Zoom) => void;
}

const ZoomContext = createContext<ZoomValue>({ zoom: "100", setZoom: () => {} });

function readZoom(): Zoom {
  const v = readStored(ZOOM_KEY);
  return (ZOOM_LEVELS as readonly string[]).includes(v ?? "") ? (v as Zoom) : "100";
}

export function isMacPlatform(): boolean {
  const p = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform ?? navigator.platform ?? "";
  return /mac/i.test(p);
}

/** The zoom step a key press asks for on a Mac, or null when it is not a zoom shortcut. */
export function zoomForKey(current: Zoom, e: Pick<KeyboardEvent, "key" | "metaKey" | "altKey">): Zoom | null {
  if (!e.metaKey || e.altKey) return null;
  const i = ZOOM_LEVELS.indexOf(current);
  if (e.key === "=" || e.key === "+") return ZOOM_LEVELS[Math.min(ZOOM_LEVELS.length - 1, i + 1)];
  if (e.key === "-") return ZOOM_LEVELS[Math.max(0, i - 1)];
  if (e.key === "0") return "100";
  return null;
}

export function ZoomProvider({ children }: { children: ReactNode }) {
  const [zoom, setZoom] = useState<Zoom>(readZoom);
  useLayoutEffect(() => {
    writeStored(ZOOM_KEY, zoom);
    document.documentElement.style.fontSize = zoom === "100" ? "" : `${zoom}%`;
  }, [zoom]);
  useEffect(() => {
    if (!isMacPlatform()) return;
    const onKey = (e: KeyboardEvent) => {
      setZoom((z) => {
        const next = zoomForKey(z, e);
        if (next === null) return z;
        e.preventDefault();
        return next;
      });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const value = useMemo(() => ({ zoom, setZoom }), [zoom]);
  return <ZoomContext.Provider value={value}>{children}</ZoomContext.Provider>;
}

export const useZoom = () => useContext(ZoomContext);
