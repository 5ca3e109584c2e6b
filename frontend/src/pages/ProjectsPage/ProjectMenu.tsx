import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useMenuKeyboardNav } from "../../shared/menu/ContextMenu";
import { menuPlacement, MENU_WIDTH } from "./projectRules";

export interface ProjectMenuItem {
  label: string;
  onSelect: () => void;
  danger?: boolean;
  dividerBefore?: boolean;
}

type Anchor = { left: number; right: number; top: number; bottom: number };

/** The project's actions, placed under the button (or the pointer) that opened them. */
export function ProjectMenu({ anchor, items, onClose }: { anchor: Anchor; items: ProjectMenuItem[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState(() => menuPlacement(anchor, window.innerHeight));
  useLayoutEffect(() => setPlace(menuPlacement(anchor, window.innerHeight)), [anchor]);
  useMenuKeyboardNav(ref, true, onClose);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      // The button that opened the menu closes it with its own click.
      if ((e.target as Element).closest?.('.project-menu-button[aria-expanded="true"]')) return;
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const closeNow = () => onClose();
    document.addEventListener("mousedown", onDown, true);
    window.addEventListener("scroll", closeNow, true);
    window.addEventListener("resize", closeNow);
    return () => {
      document.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("scroll", closeNow, true);
      window.removeEventListener("resize", closeNow);
    };
  }, [onClose]);

  return createPortal(
    <div ref={ref} role="menu" aria-label="Project actions" className="menu floating project-menu" style={{ ...place, width: MENU_WIDTH }}>
      {items.map((item) => (
        <div key={item.label} className="menu-item-wrap">
          {item.dividerBefore && <hr />}
          <button
            type="button"
            role="menuitem"
            className={item.danger ? "danger" : undefined}
            onClick={() => {
              onClose();
              item.onSelect();
            }}
          >
            {item.label}
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
