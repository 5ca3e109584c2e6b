import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useLocation } from "react-router";
import { isPageError, PAGE_ERROR_NAV_GRACE_MS, toastLifetime, type Toast, type ToastOptions } from "./toastRules";
import { ToastViewport } from "./ToastViewport";

export interface ToastApi {
  toast: (options: ToastOptions) => number;
  update: (id: number, patch: ToastOptions) => void;
  dismiss: (id: number) => void;
  pin: (id: string, node: ReactNode) => void;
  unpin: (id: string) => void;
}

const noop = () => {};
const ToastContext = createContext<ToastApi>({ toast: () => -1, update: noop, dismiss: noop, pin: noop, unpin: noop });

export const useToast = () => useContext(ToastContext);

/** The page-wide toast list and its timers; it lives inside the router so it can follow navigation. */
export function ToastProvider({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [pinned, setPinned] = useState<Array<{ id: string; node: ReactNode }>>([]);
  const list = useRef<Toast[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const navTimers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const nextId = useRef(1);
  const path = useRef(pathname);
  path.current = pathname;

  const commit = (next: Toast[]) => {
    list.current = next;
    setToasts(next);
  };

  const dismiss = useCallback((id: number) => {
    const t = timers.current.get(id);
    if (t) clearTimeout(t);
    timers.current.delete(id);
    const n = navTimers.current.get(id);
    if (n) clearTimeout(n);
    navTimers.current.delete(id);
    commit(list.current.filter((x) => x.id !== id));
  }, []);

  const arm = useCallback(
    (id: number, ms: number) => {
      const old = timers.current.get(id);
      if (old) clearTimeout(old);
      timers.current.delete(id);
      if (ms > 0) timers.current.set(id, setTimeout(() => dismiss(id), ms));
    },
    [dismiss],
  );

  const toast = useCallback(
    (options: ToastOptions) => {
      const draft = { variant: "info" as const, message: "", ...options };
      if (isPageError(draft) && draft.duration === undefined) {
        const same = list.current.find((t) => isPageError(t) && t.message === draft.message);
        if (same) {
          commit(list.current.map((t) => (t.id === same.id ? { ...t, path: path.current, raisedAt: Date.now() } : t)));
          arm(same.id, toastLifetime(same));
          return same.id;
        }
      }
      const t: Toast = { ...draft, id: nextId.current++, path: path.current, raisedAt: Date.now() };
      commit([...list.current, t]);
      arm(t.id, toastLifetime(t));
      return t.id;
    },
    [arm],
  );

  const update = useCallback(
    (id: number, patch: ToastOptions) => {
      const current = list.current.find((t) => t.id === id);
      if (!current) return;
      const next: Toast = { ...current, ...patch };
      if (patch.variant === "error" && current.variant !== "error") {
        next.path = path.current;
        next.raisedAt = Date.now();
      }
      commit(list.current.map((t) => (t.id === id ? next : t)));
      if (patch.duration !== undefined) arm(id, patch.duration);
      else if (isPageError(next) && next.duration === undefined && !isPageError(current)) arm(id, toastLifetime(next));
      else if (patch.variant !== undefined && patch.variant !== current.variant) arm(id, toastLifetime(next));
    },
    [arm],
  );

  // Page-scope errors belong to the page they were raised on: after a
  // navigation they go once they are three seconds old.
  useEffect(() => {
    const now = Date.now();
    for (const t of list.current) {
      if (!isPageError(t) || t.path === pathname || navTimers.current.has(t.id)) continue;
      const age = now - t.raisedAt;
      if (age >= PAGE_ERROR_NAV_GRACE_MS) {
        dismiss(t.id);
      } else {
        navTimers.current.set(
          t.id,
          setTimeout(() => {
            navTimers.current.delete(t.id);
            const still = list.current.find((x) => x.id === t.id);
            if (still && still.path !== path.current) dismiss(t.id);
          }, PAGE_ERROR_NAV_GRACE_MS - age),
        );
      }
    }
  }, [pathname, dismiss]);

  useEffect(
    () => () => {
      timers.current.forEach(clearTimeout);
      navTimers.current.forEach(clearTimeout);
    },
    [],
  );

  const pin = useCallback((id: string, node: ReactNode) => {
    setPinned((p) => [...p.filter((x) => x.id !== id), { id, node }]);
  }, []);
  const unpin = useCallback((id: string) => setPinned((p) => p.filter((x) => x.id !== id)), []);

  const api = useMemo(() => ({ toast, update, dismiss, pin, unpin }), [toast, update, dismiss, pin, unpin]);
  return (
    <ToastContext.Provider value={api}>
      {children}
      <ToastViewport toasts={toasts} pinned={pinned} dismiss={dismiss} />
    </ToastContext.Provider>
  );
}
