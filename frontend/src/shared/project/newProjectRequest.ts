let pending = false;
const listeners = new Set<() => void>();

/** Asks the projects page to open its new-project form (the shell's "New project" menu item). */
export function requestNewProject(): void {
  pending = true;
  for (const l of [...listeners]) l();
}

/** Takes a pending request; the projects page calls this when it mounts or hears one. */
export function takeNewProjectRequest(): boolean {
  const was = pending;
  pending = false;
  return was;
}

export function onNewProjectRequest(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}
