import { useState } from "react";
import { isRecord } from "../../shared/api/checked";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { readSessionFile, type SessionFile, sessionHeading } from "./exportShapes";
import { RecheckPanel } from "./KeepPanels";

/** "Verify an exported session": each SQL-verified number re-run on the data as it stands. */
export function VerifySession({ onClose }: { onClose: () => void }) {
  const [session, setSession] = useState<SessionFile | null>(null);
  const [error, setError] = useState<string | null>(null);
  return (
    <ModalShell title="Verify an exported session" onClose={onClose}>
      <p>Open an Analysis Session export (Export → Export Analysis Session (JSON)) and re-run each SQL-verified number against your data as it stands now.</p>
      <label>
        Choose a session file…
        <input
          type="file"
          accept=".json"
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (!file) return;
            file.text().then(
              (text) => {
                const read = readSessionFile(text);
                setSession(read.ok ? read.session : null);
                setError(read.ok ? null : read.error);
              },
              () => setError("Could not read this file."),
            );
          }}
        />
      </label>
      {error && <p role="alert">{error}</p>}
      {session && (
        <div>
          <p>{sessionHeading(session)}</p>
          {session.turns.map((t, i) => (
            <div key={i} className="chat-verify-turn">
              {typeof t.question === "string" && <p><strong>{t.question}</strong></p>}
              {typeof t.answer === "string" && <p>{t.answer}</p>}
              {(t.kind === "qa" || t.kind === "orphan_answer") && (
                <RecheckPanel claim={isRecord(t.provenance_claim) ? t.provenance_claim : null} />
              )}
            </div>
          ))}
        </div>
      )}
    </ModalShell>
  );
}
