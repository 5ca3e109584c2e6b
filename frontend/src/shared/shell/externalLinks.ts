import { invoke, isShell } from "./bridge";

/**
 * Opens a link with the system. The shell admits only e-mail links and a fixed
 * list of addresses; anything it refuses, and everything outside the shell,
 * goes through the page location instead.
 */
export async function openExternalLink(url: string): Promise<void> {
  if (isShell()) {
    try {
      await invoke("open_external", { url });
      return;
    } catch {
      /* refused or failed: fall back below */
    }
  }
  window.location.href = url;
}

/** Like `openExternalLink`, but falls back to a new browser tab without a referrer. */
export async function openExternalTab(url: string): Promise<void> {
  if (isShell()) {
    try {
      await invoke("open_external", { url });
      return;
    } catch {
      /* fall back below */
    }
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
