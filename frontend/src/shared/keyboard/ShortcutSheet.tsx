import { useEffect, useRef } from "react";
import { ModalShell } from "../overlay/ModalShell";
import { useOverlay } from "../overlay/OverlayContext";
import { readKeymap } from "./keymap";
import { isMacPlatform, keyCaps } from "./keys";
import { shortcutSheetGroups } from "./shortcuts";
import "./keyboard.css";

/** Key caps of one combination; outside a Mac the caps are separated by "+". */
export function KeyCaps({ keys, mac }: { keys: string[]; mac: boolean }) {
  const caps = keyCaps(keys, mac);
  return (
    <span className="key-combo">
      {caps.map((c, i) => (
        <span key={i}>
          {i > 0 && !mac && <span className="key-plus">+</span>}
          <kbd className="key-cap">{c}</kbd>
        </span>
      ))}
    </span>
  );
}

/** Every section of the shortcut sheet (the Settings page shows them too). */
export function ShortcutSections() {
  const mac = isMacPlatform();
  return (
    <div className="shortcut-sections">
      {shortcutSheetGroups(readKeymap(), mac).map((g) => (
        <section key={g.title} className="shortcut-section">
          <h3>{g.title}</h3>
          <dl>
            {g.rows.map((r, i) => (
              <div key={i} className="shortcut-row">
                <dt>
                  {r.keys.map((k, j) => (
                    <span key={j}>
                      {j > 0 && " "}
                      <KeyCaps keys={k} mac={mac} />
                    </span>
                  ))}
                </dt>
                <dd>{r.desc}</dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </div>
  );
}

export function ShortcutSheet() {
  const overlay = useOverlay();
  const closeRef = useRef<HTMLButtonElement>(null);
  const open = overlay.isOverlayOpen("shortcut-sheet");
  useEffect(() => {
    if (!open) return;
    const t = setTimeout(() => closeRef.current?.focus(), 50);
    return () => clearTimeout(t);
  }, [open]);
  if (!open) return null;
  const close = () => overlay.closeOverlay("shortcut-sheet");
  return (
    <ModalShell
      title="Keyboard shortcuts"
      onClose={close}
      className="shortcut-sheet"
      footer={
        <button ref={closeRef} type="button" className="btn secondary" onClick={close}>
          Close
        </button>
      }
    >
      <ShortcutSections />
    </ModalShell>
  );
}
