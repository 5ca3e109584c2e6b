/** Key combinations and how they are shown on this computer. */

/** A Mac, iPhone or iPad by the browser's platform. */
export function isMacPlatform(platform: string = typeof navigator === "undefined" ? "" : navigator.platform ?? ""): boolean {
  return /Mac|iPhone|iPad/i.test(platform);
}

/** The primary modifier: Meta on a Mac, Ctrl or Meta elsewhere. */
export function primaryHeld(e: Pick<KeyboardEvent, "ctrlKey" | "metaKey">, mac: boolean = isMacPlatform()): boolean {
  return mac ? e.metaKey : e.ctrlKey || e.metaKey;
}

const MAC_MODS: Record<string, string> = { ctrl: "⌃", alt: "⌥", shift: "⇧", primary: "⌘" };
const MAC_ORDER = ["ctrl", "alt", "shift", "primary"];
const PC_MODS: Record<string, string> = { ctrl: "Ctrl", alt: "Alt", shift: "Shift", primary: "Ctrl" };
const PC_ORDER = ["primary", "ctrl", "alt", "shift"];

/**
 * The display form of a combination given as tokens ("primary", "ctrl", "alt", "shift",
 * then keys): "⌘K" on a Mac (modifiers ⌃ ⌥ ⇧ ⌘ first, no separator), "Ctrl+K" elsewhere.
 */
export function keyLabel(keys: string[], mac: boolean = isMacPlatform()): string {
  return keyCaps(keys, mac).join(mac ? "" : "+");
}

/** The caps of a combination, one per key, in display order. */
export function keyCaps(keys: string[], mac: boolean = isMacPlatform()): string[] {
  const mods = mac ? MAC_MODS : PC_MODS;
  const order = mac ? MAC_ORDER : PC_ORDER;
  const lower = keys.map((k) => k.toLowerCase());
  const caps: string[] = [];
  const seen = new Set<string>();
  for (const m of order) {
    if (!lower.includes(m)) continue;
    const label = mods[m];
    if (!seen.has(label)) caps.push(label);
    seen.add(label);
  }
  for (const k of keys) {
    if (k.toLowerCase() in mods) continue;
    caps.push(k.toLowerCase() === "enter" && mac ? "Return" : k);
  }
  return caps;
}

export const COPY_LABEL = (mac: boolean = isMacPlatform()) => (mac ? "⌘C" : "Ctrl+C");
export const PASTE_LABEL = (mac: boolean = isMacPlatform()) => (mac ? "⌘V" : "Ctrl+V");
export const CONTEXT_MENU_KEYS = (mac: boolean = isMacPlatform()) => (mac ? ["ctrl", "Enter"] : ["shift", "F10"]);
