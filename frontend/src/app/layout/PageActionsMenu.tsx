import { useEffect, useState } from "react";
import "../../shared/menu/menu.css";
import { READ_ONLY_PAUSED_HINT } from "../../shared/readOnly/ReadOnlyContext";

export const OPEN_COMMAND_PALETTE_EVENT = "orven:open-command-palette";
export const OPEN_SHORTCUTS_EVENT = "orven:open-shortcuts";
export const READ_ONLY_HINT = READ_ONLY_PAUSED_HINT;

interface Props {
  mainRef: React.RefObject<HTMLElement | null>;
  readOnly: boolean;
  onUpload: () => void;
}

/** Right-clicking the main region's own background offers the page-wide actions. */
export function PageActionsMenu({ mainRef, readOnly, onUpload }: Props) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);

  useEffect(() => {
    const main = mainRef.current;
    if (!main) return;
    const onContext = (e: MouseEvent) => {
      const target = e.target as HTMLElement;
      if (target !== main && !target.classList.contains("route-container")) return;
      e.preventDefault();
      setAt({ x: e.clientX, y: e.clientY });
    };
    main.addEventListener("contextmenu", onContext);
    return () => main.removeEventListener("contextmenu", onContext);
  }, [mainRef]);

  useEffect(() => {
    if (!at) return;
    const close = () => setAt(null);
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("click", close);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("click", close);
      window.removeEventListener("keydown", onKey);
    };
  }, [at]);

  if (!at) return null;
  const run = (fn: () => void) => () => {
    setAt(null);
    fn();
  };
  return (
    <div role="menu" aria-label="Page actions" className="menu floating" style={{ left: at.x, top: at.y }}>
      <button type="button" role="menuitem" onClick={run(() => window.dispatchEvent(new Event(OPEN_COMMAND_PALETTE_EVENT)))}>
        Command palette…
      </button>
      <hr />
      <button
        type="button"
        role="menuitem"
        disabled={readOnly}
        title={readOnly ? READ_ONLY_HINT : undefined}
        onClick={run(onUpload)}
      >
        Upload dataset
      </button>
      <button type="button" role="menuitem" onClick={run(() => window.dispatchEvent(new Event(OPEN_SHORTCUTS_EVENT)))}>
        Keyboard shortcuts
      </button>
    </div>
  );
}
