import { Loader2 } from "lucide-react";
import { useEffect, type ButtonHTMLAttributes, type ReactNode } from "react";

type Size = "sm" | "md" | "lg";

interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  size?: Size;
  loading?: boolean;
  loadingText?: string;
}

function makeButton(kind: "primary" | "secondary" | "danger") {
  return function Button({ size = "md", loading = false, loadingText = "Loading…", children, className, onClick, disabled, ...rest }: ButtonProps) {
    return (
      <button
        type="button"
        {...rest}
        className={`btn ${kind} size-${size}${className ? ` ${className}` : ""}`}
        aria-busy={loading || undefined}
        disabled={disabled}
        onClick={(e) => {
          if (loading) {
            e.preventDefault();
            return;
          }
          onClick?.(e);
        }}
      >
        {loading ? (
          <>
            <Loader2 aria-hidden size={14} className="spin" />
            {loadingText}
            <span className="sr-only" role="status">
              Working…
            </span>
          </>
        ) : (
          children
        )}
      </button>
    );
  };
}

export const PrimaryButton = makeButton("primary");
export const SecondaryButton = makeButton("secondary");
export const DangerButton = makeButton("danger");

export function GhostButton({ className, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return <button type="button" {...rest} className={`btn ghost${className ? ` ${className}` : ""}`} />;
}

/** An icon-only button; it must carry an accessible label. */
export function IconButton({ size = 28, label, children, ...rest }: { size?: 28 | 36 | 44; label: string; children: ReactNode } & Omit<ButtonHTMLAttributes<HTMLButtonElement>, "aria-label">) {
  useEffect(() => {
    if (!label) console.error("IconButton requires aria-label");
  }, [label]);
  return (
    <button type="button" {...rest} aria-label={label} className={`icon-button icon-size-${size}`} style={{ width: size, height: size }}>
      {children}
    </button>
  );
}

export function ProgressBar({ value, label }: { value: number; label?: string }) {
  const pct = Math.max(0, Math.min(100, Math.round(value)));
  return (
    <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct} aria-label={label} aria-live="polite">
      <div className="progress-track">
        <div className="progress-fill" style={{ width: `${pct}%` }} />
      </div>
      <span className="progress-text">
        {pct}%{label ? ` ${label}` : ""}
      </span>
    </div>
  );
}

export function StepIndicator({ step, total }: { step: number; total: number }) {
  return (
    <div className="step-indicator" role="progressbar" aria-valuemin={1} aria-valuemax={total} aria-valuenow={step}>
      Step {step} of {total}
    </div>
  );
}

export function PageHeading({ children, srOnly = false }: { children: ReactNode; srOnly?: boolean }) {
  return <h1 className={srOnly ? "sr-only" : "page-heading"}>{children}</h1>;
}

export function Card({
  tier = 1,
  padding = "default",
  title,
  subtitle,
  actions,
  children,
}: {
  tier?: 1 | 2 | 3;
  padding?: "none" | "dense" | "default" | "roomy";
  title?: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className={`card tier-${tier} pad-${padding}`}>
      {(title || actions) && (
        <header className="card-header">
          <div>
            {title && <h3 className="card-title">{title}</h3>}
            {subtitle && <p className="card-subtitle">{subtitle}</p>}
          </div>
          {actions && <div className="card-actions">{actions}</div>}
        </header>
      )}
      {children}
    </section>
  );
}
