import { useEffect, useRef, useState } from "react";
import { fetchHealth } from "../../shared/api";
import { SecondaryButton } from "../../shared/components/Buttons";
import { isShell } from "../../shared/shell/bridge";
import { shellCommands } from "../../shared/shell/commands";
import { windowReload } from "../windowReload";

export const RESTARTING_TEXT = "ORVEN's engine is restarting. This can take up to a minute…";
export const RESTART_TIMED_OUT_TEXT = "ORVEN's engine did not come back within a minute. Restart your computer, then open ORVEN again.";
export const RESTART_REFUSED_TEXT = "Could not restart ORVEN's engine. Restart your computer, then open ORVEN again.";

const POLL_MS = 1_000;
const WAIT_MS = 60_000;

/** Restarts the backend through the shell and reloads the page once it answers again. Shell only. */
export function EngineRestartButton() {
  const [busy, setBusy] = useState(false);
  const [text, setText] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  if (!isShell()) return null;

  const restart = async () => {
    setBusy(true);
    setText(null);
    try {
      await shellCommands.restartBackend();
    } catch {
      if (alive.current) {
        setBusy(false);
        setText(RESTART_REFUSED_TEXT);
      }
      return;
    }
    setText(RESTARTING_TEXT);
    const end = Date.now() + WAIT_MS;
    while (alive.current && Date.now() < end) {
      await new Promise((r) => setTimeout(r, POLL_MS));
      try {
        // A plain probe: the restarted backend hands out a new session token, which it needs none of.
        const res = await fetchHealth();
        if (res.ok) {
          windowReload.now();
          return;
        }
      } catch {
        /* still restarting */
      }
    }
    if (alive.current) {
      setBusy(false);
      setText(RESTART_TIMED_OUT_TEXT);
    }
  };

  return (
    <div className="engine-restart">
      <SecondaryButton loading={busy} loadingText="Restarting…" onClick={() => void restart()}>
        Restart ORVEN's engine
      </SecondaryButton>
      {text && <p role="status">{text}</p>}
    </div>
  );
}
