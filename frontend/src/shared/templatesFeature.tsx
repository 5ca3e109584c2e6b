import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { apiJson, saveSetting } from "./api";

interface TemplatesFeature {
  enabled: boolean;
  loaded: boolean;
  setEnabled: (v: boolean) => void;
}

const TemplatesFeatureContext = createContext<TemplatesFeature>({ enabled: false, loaded: false, setEnabled: () => {} });

/** The question-sets switch: off until the saved setting says otherwise. */
export function TemplatesFeatureProvider({ children, active }: { children: ReactNode; active: boolean }) {
  const [enabled, setState] = useState(false);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    if (!active) return;
    let live = true;
    apiJson<{ enabled?: boolean }>("/settings/templates")
      .then((b) => live && setState(b.data?.enabled === true))
      .catch(() => {})
      .finally(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, [active]);
  const setEnabled = useCallback((v: boolean) => {
    setState(v);
    void saveSetting("/settings/templates", { enabled: v });
  }, []);
  const value = useMemo(() => ({ enabled, loaded, setEnabled }), [enabled, loaded, setEnabled]);
  return <TemplatesFeatureContext.Provider value={value}>{children}</TemplatesFeatureContext.Provider>;
}

export const useTemplatesFeature = () => useContext(TemplatesFeatureContext);
