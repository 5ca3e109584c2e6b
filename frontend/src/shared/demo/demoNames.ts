const DEMO_PREFIX = "Demo: ";

export function isDemoProjectName(name: unknown): boolean {
  return typeof name === "string" && name.startsWith(DEMO_PREFIX);
}

/** A demo project's name without its prefix; other names unchanged. */
export function demoDisplayName(name: string): string {
  return isDemoProjectName(name) ? name.slice(DEMO_PREFIX.length) : name;
}
