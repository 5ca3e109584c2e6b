import { AlertCircle, AlertTriangle, CheckCircle2, Info, Loader2, X } from "lucide-react";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { breakableText, visibleToasts, type Toast } from "./toastRules";
import "./toast.css";

const ICONS = {
  info: Info,
  success: CheckCircle2,
  warning: AlertTriangle,
  error: AlertCircle,
  progress: Loader2,
};

function ToastCard({ t, dismiss }: { t: Toast; dismiss: (id: number) => void }) {
  const Icon = ICONS[t.variant];
  const actions = [t.action, t.secondaryAction].filter((a): a is NonNullable<typeof a> => Boolean(a));
  const run = (fn: () => void) => () => {
    fn();
    dismiss(t.id);
  };
  return (
    <div className={`toast ${t.variant}${actions.length > 1 ? " stacked" : ""}`} role={t.variant === "error" ? "alert" : "status"}>
      <Icon aria-hidden size={16} className={t.variant === "progress" ? "spin" : undefined} />
      <div className="toast-body">
        <p className="toast-message">{breakableText(t.message)}</p>
        {t.variant === "progress" && typeof t.progress === "number" && (
          <div className="toast-progress" aria-hidden>
            <div style={{ width: `${Math.max(0, Math.min(100, t.progress))}%` }} />
          </div>
        )}
        {actions.length > 1 && (
          <div className="toast-actions">
            {actions.map((a) => (
              <button key={a.label} type="button" className="btn small" onClick={run(a.onClick)}>
                {a.label}
              </button>
            ))}
          </div>
        )}
      </div>
      {actions.length === 1 && (
        <button type="button" className="btn small" onClick={run(actions[0].onClick)}>
          {actions[0].label}
        </button>
      )}
      <button type="button" className="icon-button" aria-label="Dismiss" onClick={() => dismiss(t.id)}>
        <X aria-hidden size={14} />
      </button>
    </div>
  );
}

export function ToastViewport({
  toasts,
  pinned,
  dismiss,
}: {
  toasts: Toast[];
  pinned: Array<{ id: string; node: ReactNode }>;
  dismiss: (id: number) => void;
}) {
  const [expanded, setExpanded] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const { shown, hidden } = visibleToasts(toasts, expanded);
  const extra = visibleToasts(toasts, false).hidden;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const dock = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--toast-dock-offset")) || 0;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    const clearance = Math.max(4.5 * rem, el.offsetHeight + dock + 40);
    document.documentElement.style.setProperty("--toast-corner-clearance", `${clearance}px`);
    el.lastElementChild?.scrollIntoView?.({ block: "nearest" });
  }, [shown.length, pinned.length]);

  if (toasts.length === 0 && pinned.length === 0) return null;
  return createPortal(
    <div className="toast-viewport" ref={ref} aria-label="Notifications">
      {pinned.map((p) => (
        <div key={p.id} className="toast-pinned">
          {p.node}
        </div>
      ))}
      {shown.map((t) => (
        <ToastCard key={t.id} t={t} dismiss={dismiss} />
      ))}
      {(hidden > 0 || (expanded && extra > 0)) && (
        <button type="button" className="btn small toast-more" onClick={() => setExpanded(!expanded)}>
          {expanded ? "Show less" : `+${hidden} more`}
        </button>
      )}
    </div>,
    document.body,
  );
}
