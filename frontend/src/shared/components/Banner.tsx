import { AlertCircle, AlertTriangle, CheckCircle2, Info, Sparkles, X } from "lucide-react";
import type { ReactNode } from "react";

export type BannerVariant = "danger" | "warning" | "info" | "teal" | "success";

const ICONS = { danger: AlertCircle, warning: AlertTriangle, info: Info, teal: Sparkles, success: CheckCircle2 };

/** An inline message; danger and warning are announced as alerts. */
export function Banner({
  variant = "info",
  children,
  action,
  onDismiss,
}: {
  variant?: BannerVariant;
  children: ReactNode;
  action?: ReactNode;
  onDismiss?: () => void;
}) {
  const Icon = ICONS[variant];
  return (
    <div className={`banner ${variant}`} role={variant === "danger" || variant === "warning" ? "alert" : "status"}>
      <Icon aria-hidden size={16} />
      <div className="banner-body">{children}</div>
      {action}
      {onDismiss && (
        <button type="button" className="icon-button" aria-label="Dismiss" onClick={onDismiss}>
          <X aria-hidden size={14} />
        </button>
      )}
    </div>
  );
}
