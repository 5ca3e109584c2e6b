import { Copy, Minus, Square, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { listen } from "../../shared/shell/bridge";
import { shellWindow } from "../../shared/shell/shellWindow";
import { resetMotion } from "../../shared/display/motion";

const HOLD_MS = 1_500;
const NOTICE_MS = 2_500;

/** Holding a control for 1.5 s turns animations back on, for users who switched them off by mistake. */
export function useHoldToResetMotion() {
  const [notice, setNotice] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const swallowClick = useRef(false);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const start = () => {
    swallowClick.current = false;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      resetMotion();
      swallowClick.current = true;
      setNotice(true);
      setTimeout(() => setNotice(false), NOTICE_MS);
    }, HOLD_MS);
  };
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  /** True when the click that ends a completed hold must be ignored. */
  const consumeClick = () => {
    const swallow = swallowClick.current;
    swallowClick.current = false;
    return swallow;
  };
  const handlers = {
    onPointerDown: start,
    onPointerUp: cancel,
    onPointerLeave: cancel,
    onPointerCancel: cancel,
  };
  return { notice, handlers, consumeClick };
}

/**
 * A window command the shell refuses leaves the window as it was, which the
 * user sees at once; the controls have no words to add, so the refusal is
 * dropped here on purpose.
 */
const ignoreRefused = () => {};
const minimize = () => void shellWindow.minimize().catch(ignoreRefused);
const toggleMaximize = () => void shellWindow.toggleMaximize().catch(ignoreRefused);

export function WindowControls() {
  const [maximized, setMaximized] = useState(false);
  const [startingEngine, setStartingEngine] = useState(false);
  const [saving, setSaving] = useState(false);
  const hold = useHoldToResetMotion();

  useEffect(() => {
    // Without an answer the button keeps its last label, and the next resize asks again.
    const read = () => void shellWindow.isMaximized().then((m) => setMaximized(Boolean(m)), ignoreRefused);
    read();
    const stops = [
      shellWindow.onResized(read),
      listen<boolean>("saving-state", (v) => setSaving(v === true)),
    ];
    const onStarting = (e: Event) => setStartingEngine((e as CustomEvent).detail === true);
    window.addEventListener("orven-shell:starting-ollama", onStarting);
    return () => {
      stops.forEach((s) => s());
      window.removeEventListener("orven-shell:starting-ollama", onStarting);
    };
  }, []);

  return (
    <div className="window-controls no-drag">
      {hold.notice && <span className="titlebar-indicator" role="status">Reduced motion reset</span>}
      {startingEngine && <span className="titlebar-indicator">Starting Ollama…</span>}
      {saving && <span className="titlebar-indicator">Saving…</span>}
      <button type="button" className="window-button" aria-label="Minimize window" title="Minimize window" onClick={minimize}>
        <Minus aria-hidden size={14} />
      </button>
      <button
        type="button"
        className="window-button"
        aria-label={maximized ? "Restore window" : "Maximize window"}
        title={maximized ? "Restore window" : "Maximize window"}
        onClick={toggleMaximize}
      >
        {maximized ? <Copy aria-hidden size={12} /> : <Square aria-hidden size={12} />}
      </button>
      <button
        type="button"
        className="window-button danger"
        aria-label="Close window"
        title="Hold to reset reduce-motion"
        {...hold.handlers}
        onClick={() => {
          if (hold.consumeClick()) return;
          void shellWindow.close().catch(ignoreRefused);
        }}
      >
        <X aria-hidden size={14} />
      </button>
    </div>
  );
}
