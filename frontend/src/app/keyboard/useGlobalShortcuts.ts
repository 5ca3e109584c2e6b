import { useEffect, useRef } from "react";
import { useLocation, useNavigate } from "react-router";
import { useOverlay } from "../../shared/overlay/OverlayContext";
import { OPEN_COMMAND_PALETTE_EVENT } from "../layout/PageActionsMenu";
import { readKeymap } from "../../shared/keyboard/keymap";
import { isMacPlatform } from "../../shared/keyboard/keys";
import { createShortcutHandler, moveRegion, type ShortcutContext } from "../../shared/keyboard/shortcuts";

function modalOpen(): boolean {
  return document.querySelector('[role="dialog"][aria-modal="true"], dialog[open]') !== null;
}

/** The window's one key handler, installed by the main layout. */
export function useGlobalShortcuts(): void {
  const navigate = useNavigate();
  const location = useLocation();
  const overlay = useOverlay();
  const ctxRef = useRef<ShortcutContext | null>(null);
  ctxRef.current = {
    mac: isMacPlatform(),
    path: location.pathname,
    activeOverlay: overlay.activeOverlay,
    modalOpen,
    navigate: (p) => void navigate(p),
    toggleOverlay: (id) => (overlay.isOverlayOpen(id) ? overlay.closeOverlay(id) : overlay.openOverlay(id)),
    closeOverlay: overlay.closeOverlay,
    focusChatComposer: () => document.querySelector<HTMLElement>("[data-chat-composer-input]")?.focus(),
    moveRegion: (step) => moveRegion(step),
  };
  useEffect(() => {
    const handler = createShortcutHandler(() => ctxRef.current!, readKeymap);
    const onKey = (e: KeyboardEvent) => handler.handle(e);
    const openPalette = () => ctxRef.current && !ctxRef.current.activeOverlay && overlay.openOverlay("command-palette");
    window.addEventListener("keydown", onKey);
    window.addEventListener(OPEN_COMMAND_PALETTE_EVENT, openPalette);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(OPEN_COMMAND_PALETTE_EVENT, openPalette);
    };
    // The handler reads the current context through the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
