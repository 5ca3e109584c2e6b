import { useEffect, useState } from "react";
import { ConfirmModal } from "../../shared/overlay/ConfirmModal";
import { isShell, listen } from "../../shared/shell/bridge";
import { shellCommands, type InFlightItem } from "../../shared/shell/commands";
import { sendUiAction, screenForPath } from "../../shared/usage";

/** "A (1), B (2) and C (3)"; "some work" when the list is empty. */
export function quitWorkText(items: InFlightItem[]): string {
  const parts = items.map((i) => `${i.label} (${i.count})`);
  if (parts.length === 0) return "some work";
  if (parts.length === 1) return parts[0];
  return `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
}

/** Asks before quitting while the backend is still working on something. */
export function QuitPrompt() {
  const [items, setItems] = useState<InFlightItem[] | null>(null);

  useEffect(() => {
    if (!isShell()) return;
    const stop = listen<InFlightItem[] | null>("quit-in-flight", (list) => setItems(Array.isArray(list) ? list : []));
    // A parked prompt that arrives after the prompt left is dropped with the effect.
    const ended = new AbortController();
    shellCommands
      .takePendingQuitPrompt()
      .then((pending) => {
        if (!ended.signal.aborted && pending) setItems(Array.isArray(pending) ? pending : []);
      })
      // Nothing parked: the shell raises the prompt again with its event.
      .catch(() => {});
    return () => {
      ended.abort();
      stop();
    };
  }, []);

  if (!items) return null;
  const screen = screenForPath(location.pathname);
  return (
    <ConfirmModal
      danger
      title="Quit ORVEN?"
      message={`ORVEN is still finishing ${quitWorkText(items)}: quitting now stops that part-way.`}
      confirmLabel="Quit ORVEN"
      cancelLabel="Keep working"
      onCancel={() => {
        sendUiAction({ action: "cancel", target: "quit_wait", screen });
        setItems(null);
        // The shell reopens its quit gate by itself when the next quit starts.
        void shellCommands.quitCancelled().catch(() => {});
      }}
      onConfirm={() => {
        sendUiAction({ action: "close", target: "quit_anyway", screen });
        setItems(null);
        // A shell that cannot quit stays open, which the user sees; there is no page left to tell.
        void shellCommands.confirmedClose().catch(() => {});
      }}
    />
  );
}
