import { keymapPaths, type NavKeyEntry } from "./keymap";
import { isMacPlatform, primaryHeld } from "./keys";
import type { OverlayId } from "../overlay/OverlayContext";

export type ShortcutGroup = "Global" | "Chat" | "Help";

export interface ShortcutContext {
  mac: boolean;
  path: string;
  activeOverlay: OverlayId | null;
  modalOpen: () => boolean;
  navigate: (path: string) => void;
  toggleOverlay: (id: OverlayId) => void;
  closeOverlay: (id: OverlayId) => void;
  focusChatComposer: () => void;
  moveRegion: (step: 1 | -1) => void;
}

export interface ShortcutEntry {
  id: string;
  group: ShortcutGroup;
  desc: string;
  keys: string[];
  matches: (e: KeyboardEvent, mac: boolean) => boolean;
  allowInField?: boolean;
  blockWhenOverlay?: boolean;
  guard?: (ctx: ShortcutContext) => boolean;
  run: (ctx: ShortcutContext) => void;
  notOnMac?: boolean;
}

const plain = (e: KeyboardEvent) => !e.ctrlKey && !e.metaKey && !e.altKey;

/** The shortcut table, in matching order. */
export const SHORTCUTS: ShortcutEntry[] = [
  {
    id: "command-palette",
    group: "Global",
    desc: "Open the command palette: jump to a page, run a command, or switch dataset",
    keys: ["primary", "K"],
    matches: (e, mac) => primaryHeld(e, mac) && !e.altKey && e.key.toLowerCase() === "k",
    allowInField: true,
    blockWhenOverlay: false,
    guard: (c) => c.activeOverlay !== null || !c.modalOpen(),
    run: (c) => c.toggleOverlay("command-palette"),
  },
  {
    id: "shortcut-sheet",
    group: "Global",
    desc: "Show this keyboard shortcut sheet",
    keys: ["?"],
    matches: (e, mac) => e.key === "?" && !primaryHeld(e, mac),
    blockWhenOverlay: false,
    run: (c) => c.toggleOverlay("shortcut-sheet"),
  },
  {
    id: "close-overlay",
    group: "Global",
    desc: "Close the command palette, dialogs, and popovers",
    keys: ["Esc"],
    matches: (e) => e.key === "Escape",
    allowInField: true,
    blockWhenOverlay: false,
    guard: (c) => c.activeOverlay !== null,
    run: (c) => c.activeOverlay && c.closeOverlay(c.activeOverlay),
  },
  {
    id: "goto-upload",
    group: "Global",
    desc: "Go to Upload Dataset",
    keys: ["primary", "U"],
    matches: (e, mac) => primaryHeld(e, mac) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "u",
    run: (c) => c.navigate("/"),
  },
  {
    id: "goto-settings",
    group: "Global",
    desc: "Open Settings",
    keys: ["primary", ","],
    matches: (e, mac) => !mac && primaryHeld(e, mac) && !e.altKey && e.key === ",",
    run: (c) => c.navigate("/settings"),
    notOnMac: true,
  },
  {
    id: "chat-focus",
    group: "Chat",
    desc: "Focus the question box",
    keys: ["/"],
    matches: (e, mac) => e.key === "/" && !primaryHeld(e, mac),
    guard: (c) => c.path === "/chat",
    run: (c) => c.focusChatComposer(),
  },
  {
    id: "product-tour",
    group: "Help",
    desc: "Take the product tour",
    keys: ["primary", "shift", "T"],
    matches: (e, mac) => primaryHeld(e, mac) && e.shiftKey && !e.altKey && e.key.toLowerCase() === "t",
    blockWhenOverlay: false,
    run: (c) => c.toggleOverlay("tour"),
  },
  {
    id: "region-next",
    group: "Global",
    desc: "Jump to the next app region (title bar, sidebar, content)",
    keys: ["F6"],
    matches: (e) => e.key === "F6" && !e.shiftKey && plain(e),
    guard: (c) => !c.modalOpen(),
    run: (c) => c.moveRegion(1),
  },
  {
    id: "region-prev",
    group: "Global",
    desc: "Jump to the previous app region",
    keys: ["shift", "F6"],
    matches: (e) => e.key === "F6" && e.shiftKey && plain(e),
    guard: (c) => !c.modalOpen(),
    run: (c) => c.moveRegion(-1),
  },
];

export const G_PENDING_MS = 1_200;

export function focusInField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (el as HTMLElement).isContentEditable === true;
}

/**
 * The window's key handler: the first matching shortcut runs; otherwise "g" then a
 * letter of the keymap navigates, the "g" waiting at most G_PENDING_MS.
 */
export function createShortcutHandler(getCtx: () => ShortcutContext, getKeymap: () => NavKeyEntry[]) {
  let pendingUntil = 0;
  const forget = () => {
    pendingUntil = 0;
  };
  const handle = (e: KeyboardEvent, now: number = Date.now()) => {
    const ctx = getCtx();
    const inField = focusInField(document.activeElement);
    const overlay = ctx.activeOverlay !== null;
    for (const s of SHORTCUTS) {
      if (s.notOnMac && ctx.mac) continue;
      if (!s.matches(e, ctx.mac)) continue;
      if (inField && !s.allowInField) continue;
      if (overlay && s.blockWhenOverlay !== false) continue;
      if (s.guard && !s.guard(ctx)) continue;
      e.preventDefault();
      forget();
      s.run(ctx);
      return;
    }
    if (overlay || inField || primaryHeld(e, ctx.mac) || e.altKey) {
      forget();
      return;
    }
    if (pendingUntil > now) {
      forget();
      const path = keymapPaths(getKeymap()).get(e.key.toLowerCase());
      if (path) {
        e.preventDefault();
        ctx.navigate(path);
      }
      return;
    }
    pendingUntil = 0;
    if (e.key === "g" && !e.shiftKey) pendingUntil = now + G_PENDING_MS;
  };
  return { handle, forget };
}

/** The sections of the shortcut sheet, built from the current keymap. */
export function shortcutSheetGroups(keymap: NavKeyEntry[], mac: boolean = isMacPlatform()): { title: string; rows: { keys: string[][]; desc: string }[] }[] {
  const entries = (g: ShortcutGroup) =>
    SHORTCUTS.filter((s) => s.group === g && !(s.notOnMac && mac)).map((s) => ({ keys: [s.keys], desc: s.desc }));
  const groups = [
    { title: "Global", rows: entries("Global") },
    {
      title: "Navigation (press g, then the key)",
      rows: keymap.map((k) => ({ keys: [["g"], [k.key.toUpperCase()]], desc: k.label })),
    },
    {
      title: "AI Chat",
      rows: [
        { keys: [["Enter"]], desc: "Send your question" },
        { keys: [["shift", "Enter"]], desc: "New line in the question" },
        ...entries("Chat"),
      ],
    },
    {
      title: "Projects",
      rows: [
        { keys: [["/"], ["primary", "K"]], desc: "Focus the cross-project search" },
        { keys: [["Enter"]], desc: "Open the top matching dataset (while searching)" },
        { keys: [["Esc"]], desc: "Clear the search and blur the field" },
      ],
    },
    {
      title: "Tables and charts",
      rows: [
        { keys: [["shift", "F10"]], desc: "Open the actions menu for the focused row, cell or chart" },
        ...(mac ? [{ keys: [["ctrl", "Enter"]], desc: "Open the actions menu for the focused row, cell or chart" }] : []),
      ],
    },
    {
      title: "Editing (inline fields)",
      rows: [
        { keys: [["Enter"]], desc: "Save the value being edited (names, descriptions)" },
        { keys: [["Esc"]], desc: "Cancel the edit and restore the previous value" },
      ],
    },
    ...(mac
      ? [
          {
            title: "Mac menu bar and zoom",
            rows: [
              { keys: [["primary", ","]], desc: "Open Settings" },
              { keys: [["primary", "N"]], desc: "Start a new project" },
              { keys: [["primary", "O"]], desc: "Go to Upload Dataset" },
              { keys: [["primary", "+"]], desc: "Zoom in" },
              { keys: [["primary", "-"]], desc: "Zoom out" },
              { keys: [["primary", "0"]], desc: "Reset zoom" },
            ],
          },
        ]
      : []),
    { title: "Help", rows: entries("Help") },
  ];
  return groups;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
const REGIONS = ["titlebar", "sidebar", "main"];

/** Moves focus to the next or previous region marked `data-region` (wrapping). */
export function moveRegion(step: 1 | -1, doc: Document = document): void {
  const regions = REGIONS.map((r) => doc.querySelector<HTMLElement>(`[data-region="${r}"]`)).filter((x): x is HTMLElement => x !== null);
  if (!regions.length) return;
  const current = regions.findIndex((r) => r.contains(doc.activeElement));
  const next = current < 0 ? (step === 1 ? 0 : regions.length - 1) : (current + step + regions.length) % regions.length;
  const target = regions[next];
  const inner = target.querySelector<HTMLElement>(FOCUSABLE);
  if (inner) inner.focus();
  else {
    if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
    target.focus();
  }
}
