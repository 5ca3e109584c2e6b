import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { ApiError, apiJson, saveSetting } from "./api";
import { useToast } from "./toast/ToastContext";

interface TemplatesFeature {
  enabled: boolean;
  loaded: boolean;
  setEnabled: (v: boolean) => void;
}

const RETRIES = 40;
const RETRY_MS = 3_000;

const TemplatesFeatureContext = createContext<TemplatesFeature>({ enabled: false, loaded: false, setEnabled: () => {} });

/** The question-sets switch: off until the saved setting says otherwise. */
export function TemplatesFeatureProvider({ children, active }: { children: ReactNode; active: boolean }) {
  const [enabled, setState] = useState(false);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    if (!active) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let tries = 0;
    // The page starts before the backend answers; keep asking until it does.
    const load = () => {
      apiJson<{ enabled?: boolean }>("/settings/templates")
        .then((b) => {
          if (!live) return;
          setState(b.data?.enabled === true);
          setLoaded(true);
        })
        .catch((e: unknown) => {
          if (!live) return;
          setLoaded(true);
          tries += 1;
          // An answer, even a refusal, settles it; only an unreachable backend is asked again.
          if (!(e instanceof ApiError) && tries < RETRIES) timer = setTimeout(load, RETRY_MS);
        });
    };
    load();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [active]);
  const { toast } = useToast();
  const setEnabled = useCallback(
    (v: boolean) => {
      setState(v);
      void saveSetting("/settings/templates", { enabled: v }).then((r) => {
        if (r.ok) return;
        // The switch goes back to what is actually saved, and the user learns why.
        setState(!v);
        toast({ variant: "error", scope: "app", message: r.error || "Could not save the Templates setting." });
      });
    },
    [toast],
  );
  const value = useMemo(() => ({ enabled, loaded, setEnabled }), [enabled, loaded, setEnabled]);
  return <TemplatesFeatureContext.Provider value={value}>{children}</TemplatesFeatureContext.Provider>;
}

export const useTemplatesFeature = () => useContext(TemplatesFeatureContext);
