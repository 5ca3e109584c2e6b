import { Info } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import "./hints.css";

const OPEN_DELAY_MS = 150;
const CLOSE_DELAY_MS = 100;
const MIN_ROOM_PX = 272;

/** A small explanation behind an info button or a dotted term. */
export function InfoTip({ label = "More info", term, children }: { label?: string; term?: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const [left, setLeft] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const id = useId();
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const schedule = (next: boolean, ms: number) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => show(next), ms);
  };
  const show = (next: boolean) => {
    if (next && trigger.current) {
      const r = trigger.current.getBoundingClientRect();
      setLeft(window.innerWidth - r.left < MIN_ROOM_PX);
    }
    setOpen(next);
  };
  return (
    <span className="info-tip" onMouseEnter={() => schedule(true, OPEN_DELAY_MS)} onMouseLeave={() => schedule(false, CLOSE_DELAY_MS)}>
      <button
        ref={trigger}
        type="button"
        className={term ? "info-term" : "icon-button"}
        aria-label={term ? undefined : label}
        aria-describedby={open ? id : undefined}
        onFocus={() => show(true)}
        onBlur={() => show(false)}
        onKeyDown={(e) => e.key === "Escape" && show(false)}
      >
        {term ?? <Info aria-hidden size={14} />}
      </button>
      {open && (
        <span role="tooltip" id={id} className={`info-tip-popover${left ? " left" : ""}`}>
          {children}
        </span>
      )}
    </span>
  );
}
