/** The keyboard helpers over every page: shortcuts, the command palette and the tour. */
export { useGlobalShortcuts } from "./useGlobalShortcuts";
export { CommandPalette } from "./CommandPalette";
export { ProductTour, TOUR_STOPS } from "./ProductTour";
export { ShortcutSheet, ShortcutSections } from "../../shared/keyboard/ShortcutSheet";
export { readKeymap, writeKeymap, NAV_KEYMAP } from "../../shared/keyboard/keymap";
export { keyLabel } from "../../shared/keyboard/keys";
export { shortcutSheetGroups, SHORTCUTS } from "../../shared/keyboard/shortcuts";
