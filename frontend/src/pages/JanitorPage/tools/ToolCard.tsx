import { useEffect, useState, type ReactNode } from "react";

export const OPEN_CARD_EVENT = "orven:open-janitor-card";

/** A collapsible tool card with its Apply button, disabled reason or resolved line. */
export function ToolCard({
  id,
  title,
  description,
  help,
  badge,
  destructive = false,
  busy = false,
  disabledReason = null,
  resolved = null,
  applyLabel = "Apply",
  onApply,
  children,
  openSignal,
}: {
  id: string;
  title: string;
  description: string;
  help: string;
  badge?: number | null;
  destructive?: boolean;
  busy?: boolean;
  disabledReason?: string | null;
  resolved?: string | null;
  applyLabel?: string;
  onApply?: () => void;
  children?: ReactNode;
  openSignal?: number;
}) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onOpen = (e: Event) => {
      if ((e as CustomEvent).detail === id) {
        setOpen(true);
        setTimeout(() => document.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "start" }), 0);
      }
    };
    window.addEventListener(OPEN_CARD_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_CARD_EVENT, onOpen);
  }, [id]);
  useEffect(() => {
    if (openSignal) setOpen(true);
  }, [openSignal]);
  return (
    <section id={id} className={`janitor-card${open ? " open" : ""}`} data-testid={id}>
      <button type="button" className="janitor-card-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="janitor-card-title">{title}</span>
        {badge ? <span className="janitor-badge">{badge}</span> : null}
        <span className="janitor-card-desc">{description}</span>
      </button>
      {open && (
        <div className="janitor-card-body">
          <details className="janitor-help">
            <summary>When to use {title}</summary>
            <p>{help}</p>
          </details>
          {children}
          {onApply &&
            (resolved ? (
              <p className="janitor-resolved">✓ {resolved}</p>
            ) : (
              <div className="janitor-apply">
                <button
                  type="button"
                  className={`btn ${destructive ? "danger" : "primary"}`}
                  disabled={busy || !!disabledReason}
                  title={disabledReason ?? undefined}
                  onClick={onApply}
                >
                  {busy ? "Applying…" : applyLabel}
                </button>
                {disabledReason && <p className="janitor-reason">{disabledReason}</p>}
              </div>
            ))}
        </div>
      )}
    </section>
  );
}
