import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";

export type OverlayId = "command-palette" | "shortcut-sheet" | "context-menu" | "tour";

interface OverlayApi {
  activeOverlay: OverlayId | null;
  isAnyOverlayOpen: boolean;
  isOverlayOpen: (id: OverlayId) => boolean;
  openOverlay: (id: OverlayId) => void;
  closeOverlay: (id: OverlayId) => void;
}

const OverlayContext = createContext<OverlayApi>({
  activeOverlay: null,
  isAnyOverlayOpen: false,
  isOverlayOpen: () => false,
  openOverlay: () => {},
  closeOverlay: () => {},
});

export const useOverlay = () => useContext(OverlayContext);

/** At most one overlay at a time; closing the last one gives focus back to where it was. */
export function OverlayProvider({ children }: { children: ReactNode }) {
  const [active, setActive] = useState<OverlayId | null>(null);
  const activeRef = useRef<OverlayId | null>(null);
  const returnFocus = useRef<HTMLElement | null>(null);

  const openOverlay = useCallback((id: OverlayId) => {
    if (activeRef.current === null) returnFocus.current = document.activeElement as HTMLElement | null;
    activeRef.current = id;
    setActive(id);
  }, []);

  const closeOverlay = useCallback((id: OverlayId) => {
    if (activeRef.current !== id) return;
    activeRef.current = null;
    setActive(null);
    const el = returnFocus.current;
    returnFocus.current = null;
    if (el && document.contains(el)) el.focus();
  }, []);

  const value = useMemo(
    () => ({
      activeOverlay: active,
      isAnyOverlayOpen: active !== null,
      isOverlayOpen: (id: OverlayId) => active === id,
      openOverlay,
      closeOverlay,
    }),
    [active, openOverlay, closeOverlay],
  );
  return <OverlayContext.Provider value={value}>{children}</OverlayContext.Provider>;
}
