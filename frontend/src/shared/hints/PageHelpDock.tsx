import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

interface Dock {
  dockNode: HTMLElement | null;
  setDockNode: (node: HTMLElement | null) => void;
}

const DockContext = createContext<Dock>({ dockNode: null, setDockNode: () => {} });

/** One global slot in the title bar where dismissed hints live on as "About this page". */
export function PageHelpDockProvider({ children }: { children: ReactNode }) {
  const [dockNode, setDockNode] = useState<HTMLElement | null>(null);
  const value = useMemo(() => ({ dockNode, setDockNode }), [dockNode]);
  return <DockContext.Provider value={value}>{children}</DockContext.Provider>;
}

export const usePageHelpDock = () => useContext(DockContext);
