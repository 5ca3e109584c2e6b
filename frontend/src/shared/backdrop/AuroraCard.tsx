import type { KeyboardEvent, ReactNode } from "react";
import { useReducedMotion } from "../reducedMotion";
import { useSoftwareRendering } from "./softwareRendering";
import "./backdrop.css";

/**
 * The translucent card the welcome and set-up screens place over the backdrop. Given
 * an `onClick` it behaves as a button, for the keyboard as well as the mouse.
 *
 * Where the page is drawn without a graphics card, blurring what lies behind the card
 * again for every frame of the backdrop and of the drifting sheen keeps several
 * processor cores busy: there the card is drawn more opaque instead of blurred, and
 * its sheen stays still.
 */
export function AuroraCard({ children, onClick, label, className }: { children: ReactNode; onClick?: () => void; label?: string; className?: string }) {
  const reduced = useReducedMotion();
  const software = useSoftwareRendering();
  const clickable = Boolean(onClick);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!onClick || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    onClick();
  };
  return (
    <div
      className={`aurora-card${clickable ? " clickable" : ""}${reduced || software ? "" : " drifting"}${software ? " unblurred" : ""}${className ? ` ${className}` : ""}`}
      role={clickable ? "button" : undefined}
      tabIndex={clickable ? 0 : undefined}
      aria-label={label}
      onClick={onClick}
      onKeyDown={clickable ? onKeyDown : undefined}
    >
      <div className="aurora-sheen" aria-hidden />
      <div className="aurora-content">{children}</div>
    </div>
  );
}
