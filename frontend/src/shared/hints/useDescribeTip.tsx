import { useCallback, useEffect, useId, useRef, useState, type CSSProperties, type FocusEvent, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import "./hints.css";

const GAP_PX = 6;
/** Less room than this to the right of the trigger right-aligns the tip with it. */
const MIN_ROOM_PX = 272;

export type TipSide = "bottom" | "top";

interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** Where the tip sits for a trigger's box: 6 px below or above, left-aligned unless the right side is short of room. */
export function tipPosition(rect: Rect, side: TipSide, viewportWidth: number): CSSProperties {
  const vertical: CSSProperties =
    side === "top" ? { top: rect.top - GAP_PX, transform: "translateY(-100%)" } : { top: rect.bottom + GAP_PX };
  const horizontal: CSSProperties =
    viewportWidth - rect.left < MIN_ROOM_PX ? { right: viewportWidth - rect.right } : { left: rect.left };
  return { ...vertical, ...horizontal };
}

/**
 * A tooltip that opens after a delay on hover or focus. Spread `triggerProps` on the
 * element it describes and render `popover` beside it: the text is always in a
 * visually hidden element the trigger names, and the visible tip is drawn into the
 * document body so no scrolling box clips it.
 */
export function useDescribeTip<T extends HTMLElement = HTMLElement>(text: string, side: TipSide = "bottom", delayMs = 500) {
  const [style, setStyle] = useState<CSSProperties | null>(null);
  const trigger = useRef<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const id = useId();

  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);

  const open = useCallback(() => {
    clear();
    timer.current = setTimeout(() => {
      const el = trigger.current;
      if (!el) return;
      setStyle(tipPosition(el.getBoundingClientRect(), side, window.innerWidth));
    }, delayMs);
  }, [side, delayMs]);
  const close = useCallback(() => {
    clear();
    setStyle(null);
  }, []);

  const triggerProps = {
    ref: trigger,
    "aria-describedby": id,
    onMouseEnter: (_e: MouseEvent<T>) => open(),
    onMouseLeave: (_e: MouseEvent<T>) => close(),
    onFocus: (_e: FocusEvent<T>) => open(),
    onBlur: (_e: FocusEvent<T>) => close(),
  };

  const popover: ReactNode = (
    <>
      <span id={id} className="sr-only">
        {text}
      </span>
      {style &&
        createPortal(
          <div className="describe-tip" aria-hidden style={style}>
            {text}
          </div>,
          document.body,
        )}
    </>
  );

  return { triggerProps, popover };
}
