/** The class of a failed restart, reported with the usage event for the restart button. */
export function restartErrorClass(text: string): string {
  const t = text.toLowerCase();
  if (t.includes("resource directory")) return "err_resource_dir";
  if (t.includes("no bundled backend")) return "err_missing_binary";
  if (/\bdenied\b/.test(t) || t.includes("os error 5")) return "err_permission";
  if (t.includes("in use") || t.includes("address") || /port\s*(\d|conflict|busy)/.test(t)) return "err_port_in_use";
  if (/\bspawn(ed|ing)?\b/.test(t)) return "err_spawn";
  return "err_other";
}
