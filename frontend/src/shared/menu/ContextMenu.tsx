import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useOverlay } from "../overlay/OverlayContext";
import { sendUiAction, screenForPath } from "../usage";
import type { MenuItem } from "./tableContextActions";
import "./menu.css";

const EDGE = 8;
const MENU_OPENED_EVENT = "orven:context-menu-opened";

function isEditable(el: Element | null): boolean {
  return Boolean(el?.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]'));
}

function hasSelection(): boolean {
  const s = window.getSelection();
  return Boolean(s && !s.isCollapsed && s.toString().trim() !== "");
}

export function isContextMenuKey(e: KeyboardEvent | React.KeyboardEvent): boolean {
  const mac = /mac/i.test(navigator.platform);
  return e.key === "ContextMenu" || (e.shiftKey && e.key === "F10") || (mac && e.ctrlKey && e.key === "Enter");
}

/** Opens a context menu at the pointer, or below an element when opened from the keyboard. */
export function useContextMenu({ target, disabled = false }: { target?: string; disabled?: boolean } = {}) {
  const overlay = useOverlay();
  const me = useId();
  const [position, setPosition] = useState<{ x: number; y: number } | null>(null);
  const open = position !== null;

  // Only one context menu is open at a time: opening one closes any other.
  useEffect(() => {
    if (!open) return;
    const onOther = (e: Event) => {
      if ((e as CustomEvent<string>).detail !== me) setPosition(null);
    };
    window.addEventListener(MENU_OPENED_EVENT, onOther);
    return () => window.removeEventListener(MENU_OPENED_EVENT, onOther);
  }, [open, me]);

  const show = useCallback(
    (x: number, y: number) => {
      window.dispatchEvent(new CustomEvent(MENU_OPENED_EVENT, { detail: me }));
      overlay.openOverlay("context-menu");
      setPosition({ x, y });
      if (target) sendUiAction({ action: "open", target: `${target}_context_menu`, screen: screenForPath(location.pathname) });
    },
    [overlay, target, me],
  );

  const close = useCallback(() => {
    setPosition(null);
    overlay.closeOverlay("context-menu");
  }, [overlay]);

  // Another overlay (or another menu) taking over closes this one.
  useEffect(() => {
    if (open && overlay.activeOverlay !== "context-menu") setPosition(null);
  }, [open, overlay.activeOverlay]);

  const onContextMenu = (e: React.MouseEvent) => {
    if (disabled || isEditable(e.target as Element) || hasSelection()) return;
    e.preventDefault();
    show(e.clientX, e.clientY);
  };
  const openAtElement = (el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    show(r.left, r.bottom);
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (disabled || !isContextMenuKey(e)) return;
    if (e.target !== e.currentTarget) return;
    e.preventDefault();
    openAtElement(e.currentTarget as HTMLElement);
  };
  return { open, onContextMenu, onKeyDown, openAtElement, close, menuProps: { open, position, onClose: close } };
}

/** Arrow keys, Home, End and Tab move between enabled items; Escape closes. */
export function useMenuKeyboardNav(ref: React.RefObject<HTMLElement | null>, open: boolean, onClose: () => void) {
  useEffect(() => {
    if (!open) return;
    const items = () => [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? [])];
    const previous = document.activeElement as HTMLElement | null;
    items()[0]?.focus();
    const onKey = (e: KeyboardEvent) => {
      const list = items();
      if (list.length === 0) return;
      const i = list.indexOf(document.activeElement as HTMLElement);
      const go = (n: number) => {
        e.preventDefault();
        list[(n + list.length) % list.length].focus();
      };
      if (e.key === "ArrowDown" || (e.key === "Tab" && !e.shiftKey)) go(i + 1);
      else if (e.key === "ArrowUp" || (e.key === "Tab" && e.shiftKey)) go(i - 1);
      else if (e.key === "Home") go(0);
      else if (e.key === "End") go(list.length - 1);
      else if (e.key === "Escape") {
        e.preventDefault();
        onClose();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      if (previous && document.contains(previous)) previous.focus();
    };
  }, [ref, open, onClose]);
}

export function ContextMenu({
  open,
  position,
  items,
  onClose,
  label = "Actions",
}: {
  open: boolean;
  position: { x: number; y: number } | null;
  items: MenuItem[];
  onClose: () => void;
  label?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [placed, setPlaced] = useState<{ left: number; top: number } | null>(null);
  useMenuKeyboardNav(ref, open, onClose);

  // Measured while hidden, then flipped and clamped to stay on screen.
  useLayoutEffect(() => {
    if (!open || !position || !ref.current) {
      setPlaced(null);
      return;
    }
    const { width, height } = ref.current.getBoundingClientRect();
    let left = position.x;
    let top = position.y;
    if (left + width > window.innerWidth - EDGE) left = position.x - width;
    if (top + height > window.innerHeight - EDGE) top = position.y - height;
    left = Math.min(Math.max(EDGE, left), window.innerWidth - EDGE - width);
    top = Math.min(Math.max(EDGE, top), window.innerHeight - EDGE - height);
    setPlaced({ left, top });
  }, [open, position]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const closeNow = () => onClose();
    document.addEventListener("mousedown", onDown, true);
    window.addEventListener("scroll", closeNow, true);
    window.addEventListener("resize", closeNow);
    window.addEventListener("blur", closeNow);
    return () => {
      document.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("scroll", closeNow, true);
      window.removeEventListener("resize", closeNow);
      window.removeEventListener("blur", closeNow);
    };
  }, [open, onClose]);

  if (!open || !position) return null;
  return createPortal(
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      className="menu floating"
      style={placed ? { left: placed.left, top: placed.top } : { left: position.x, top: position.y, visibility: "hidden" }}
    >
      {items.map((item) => (
        <div key={item.id} className="menu-item-wrap">
          {item.dividerBefore && <hr />}
          <button
            type="button"
            role="menuitem"
            disabled={item.disabled}
            title={item.title}
            className={item.danger ? "danger" : undefined}
            onClick={() => {
              onClose();
              item.onSelect();
            }}
          >
            {item.icon}
            {item.label}
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
