import { Info, X } from "lucide-react";
import { useEffect, useRef, useSyncExternalStore, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { api } from "../api";
import { readMotion } from "../display/motion";
import { prefersReducedMotion } from "../reducedMotion";
import { sendHelpViewed } from "../usage";
import { dismissHint, dismissedHints, loadHints, subscribeHints } from "./hintStore";
import { InfoTip } from "./InfoTip";
import { usePageHelpDock } from "./PageHelpDock";
import "./hints.css";

export function useHintDismissed(id: string): { dismissed: boolean | null; dismiss: () => void } {
  const set = useSyncExternalStore(subscribeHints, dismissedHints);
  useEffect(() => {
    if (dismissedHints() === null) void loadHints();
  }, []);
  return { dismissed: set === null ? null : set.has(id), dismiss: () => void dismissHint(id) };
}

const FLY_MS = 450;

/** A hint card the user reads once; dismissed, it stays reachable from the title bar. */
export function HelpHint({ id, feature, screen, children, dockNode }: { id: string; feature?: string; screen?: string; children: ReactNode; dockNode?: HTMLElement | null }) {
  const { dismissed, dismiss } = useHintDismissed(id);
  const dock = usePageHelpDock();
  const target = dockNode ?? dock.dockNode;
  const card = useRef<HTMLDivElement>(null);
  const seen = useRef(false);
  const shownAt = useRef(0);

  useEffect(() => {
    if (dismissed !== false || seen.current) return;
    seen.current = true;
    shownAt.current = Date.now();
    // Usage counting is best effort: the hint shows the same whether or not the count arrived.
    if (feature) void api.post("/telemetry/feature-use", { body: { feature } }).catch(() => {});
  }, [dismissed, feature]);

  if (dismissed === null) return null;
  if (dismissed) {
    const tip = (
      <InfoTip label={target ? "About this page" : "More info"}>{children}</InfoTip>
    );
    return target ? createPortal(tip, target) : tip;
  }

  const onDismiss = () => {
    if (screen) sendHelpViewed(screen, id, Date.now() - shownAt.current);
    const level = readMotion();
    const el = card.current;
    if (el && target && (level === "standard" || level === "more") && !prefersReducedMotion() && el.animate) {
      const from = el.getBoundingClientRect();
      const to = target.getBoundingClientRect();
      el.animate(
        [
          { transform: "none", opacity: 1 },
          { transform: `translate(${to.left - from.left}px, ${to.top - from.top}px) scale(0.1)`, opacity: 0 },
        ],
        { duration: FLY_MS, easing: "ease-in" },
      ).onfinish = dismiss;
      return;
    }
    dismiss();
  };

  return (
    <div ref={card} className="help-hint" role="note">
      <Info aria-hidden size={16} />
      <div className="help-hint-body">{children}</div>
      <button type="button" className="icon-button" aria-label="Dismiss hint" onClick={onDismiss}>
        <X aria-hidden size={14} />
      </button>
    </div>
  );
}
