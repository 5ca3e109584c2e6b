import { useState } from "react";
import { checkKeyChoice, NAV_KEYMAP, readKeymap, writeKeymap, type NavKeyEntry } from "../../shared/keyboard/keymap";
import { ShortcutSections } from "../../shared/keyboard/ShortcutSheet";

const pageName = (e: NavKeyEntry) => e.label.replace(/^Go to /, "");

export function ShortcutsTab() {
  const [entries, setEntries] = useState<NavKeyEntry[]>(readKeymap);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const allDefault = entries.every((e, i) => e.key === NAV_KEYMAP[i].key);

  const change = (id: string, typed: string) => {
    if (!typed) return;
    const found = checkKeyChoice(typed, id, entries, pageName);
    if ("error" in found) {
      setErrors((x) => ({ ...x, [id]: found.error }));
      return;
    }
    const next = entries.map((e) => (e.id === id ? { ...e, key: found.key } : e));
    setEntries(next);
    setErrors((x) => ({ ...x, [id]: "" }));
    writeKeymap(Object.fromEntries(next.map((e) => [e.id, e.key])));
  };

  return (
    <div className="settings-stack">
      <section className="settings-card">
        <div className="settings-row">
          <h3>Customize navigation keys</h3>
          <button
            type="button"
            className="btn secondary size-sm"
            disabled={allDefault}
            onClick={() => {
              writeKeymap({});
              setEntries(readKeymap());
              setErrors({});
            }}
          >
            Reset to defaults
          </button>
        </div>
        <p className="muted">
          Press g then the key to jump. Pick a single letter for each destination (g is reserved). Some letters come from earlier page names, so they will not always match the page today: change any of them here.
        </p>
        <ul className="keymap-rows">
          {entries.map((e) => (
            <li key={e.id}>
              <span className="keymap-page">{pageName(e)}</span> <kbd className="key-cap">g</kbd> then{" "}
              <input
                type="text"
                className="keymap-field"
                aria-label={`Key for ${e.label}`}
                value={e.key}
                onChange={(ev) => change(e.id, ev.target.value)}
              />
              {errors[e.id] && <span className="danger-text"> {errors[e.id]}</span>}
            </li>
          ))}
        </ul>
      </section>
      <ShortcutSections />
    </div>
  );
}
