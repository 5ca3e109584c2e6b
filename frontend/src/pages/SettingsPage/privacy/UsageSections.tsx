import { useEffect, useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { IP_ADDRESS_NOTE, UsageDataLists } from "../../../shared/usage/consentLists";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { saveExport } from "../../../shared/shell/saveExport";
import { useToast } from "../../../shared/toast/ToastContext";
import { setUsageEnabled } from "../../../shared/usage/consent";
import { saveFailureText } from "../saveFailure";
import { clampRetention, deleteDataText, RETENTION_DEFAULT } from "./privacyTexts";

/** The window event the offline badge listens for. */
const OFFLINE_MODE_CHANGED_EVENT = "orven-offline-mode-changed";

export function Card({ title, children, extra }: { title: string; children: React.ReactNode; extra?: React.ReactNode }) {
  return (
    <section className="settings-card">
      <h3>
        {title} {extra}
      </h3>
      {children}
    </section>
  );
}

export function OfflineSection() {
  const read = useApiQuery("/settings/offline");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A failed read hides the section rather than show a wrong default.
  const state = read.error ? null : (read.data ?? null);
  if (!state) return null;
  const flip = async () => {
    setBusy(true);
    setError(null);
    try {
      await api.post("/settings/offline", { body: { enabled: !state.enabled } });
    } catch (e) {
      setError(saveFailureText(e));
    }
    read.reload();
    window.dispatchEvent(new Event(OFFLINE_MODE_CHANGED_EVENT));
    setBusy(false);
  };
  const notCovered = state.not_covered ?? [];
  return (
    <Card title="Offline mode">
      <p>
        Offline mode stops ORVEN's own network connections to its servers and download sites. Update checks and telemetry pause, and model
        downloads and the analysis component download do not start while it is on. Work on your data is unaffected: it all runs on this
        computer, unless you set ORVEN to use an AI server on another computer.
      </p>
      {notCovered.length > 0 && (
        <details>
          <summary>What this switch cannot stop</summary>
          <ul>
            {notCovered.map((n) => (
              <li key={n.host}>
                {n.host}: {n.reason}
              </li>
            ))}
          </ul>
        </details>
      )}
      <button type="button" className="btn" aria-pressed={state.enabled} disabled={busy} onClick={() => void flip()}>
        {state.enabled ? "On" : "Off"}
      </button>
      {error && <p className="danger-text">{error}</p>}
    </Card>
  );
}

export type Telemetry = NonNullable<ReplyOf<"get", "/settings/telemetry">>;

export function UsageSection({ telemetry, onChange }: { telemetry: Telemetry; onChange: (t: Telemetry) => void }) {
  const { toast } = useToast();
  const toggle = async () => {
    const target = !telemetry.enabled;
    onChange({ ...telemetry, enabled: target });
    try {
      await api.post("/settings/telemetry", { body: { enabled: target } });
      setUsageEnabled(target);
    } catch (e) {
      onChange({ ...telemetry, enabled: !target });
      toast({ variant: "error", message: saveFailureText(e) });
    }
  };
  return (
    <Card title="Usage data">
      <p>
        Helps us prioritize what to fix. Tied to a random install ID, not linked to your name or email. Never includes your data or queries.
        {!telemetry.ingest_configured && " (No server is configured yet: events stay on this machine.)"}
      </p>
      <button type="button" className="btn" aria-pressed={telemetry.enabled} onClick={() => void toggle()}>
        {telemetry.enabled ? "On" : "Off"}
      </button>
      <UsageDataLists />
      <p className="muted">{IP_ADDRESS_NOTE}</p>
    </Card>
  );
}

export function RetentionSection() {
  // The default stays shown when the saved value cannot be read.
  const stored = useApiQuery("/settings/telemetry-retention").data;
  const [typed, setDays] = useState<number | null>(null);
  const days = typed ?? clampRetention(stored?.retention_days ?? RETENTION_DEFAULT);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!note) return;
    const t = window.setTimeout(() => setNote(null), 3000);
    return () => window.clearTimeout(t);
  }, [note]);
  const save = async () => {
    setError(null);
    try {
      const r = await api.post("/settings/telemetry-retention", { body: { retention_days: days } });
      setNote(`Pruned ${r?.pruned ?? 0} old entries`);
    } catch (e) {
      setError(saveFailureText(e));
    }
  };
  return (
    <Card title="Telemetry Retention">
      <p>Automatically delete performance logs older than this many days. Logs help ORVEN optimize for your hardware.</p>
      <div className="settings-row">
        <input
          type="number"
          min={7}
          max={365}
          aria-label="Telemetry retention in days"
          value={days}
          onChange={(e) => setDays(clampRetention(e.target.value))}
        />
        <span>days</span>
        <button type="button" className="btn" onClick={() => void save()}>
          Save
        </button>
      </div>
      {note && <p role="status" className="success-text">{note}</p>}
      {error && <p className="danger-text">{error}</p>}
    </Card>
  );
}

const DELETE_ASK =
  "This asks the ORVEN team to delete every usage event tied to this install from our servers, and clears this device's own copy: anything still queued and anything already sent. Our server backups keep a copy for up to 90 days. This cannot be undone. It does not turn telemetry off: use the toggle above for that.";

export function DeleteCollectedSection() {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const run = async () => {
    setAsking(false);
    setBusy(true);
    try {
      setResult(deleteDataText(await api.post("/telemetry/delete-data")));
    } catch (e) {
      setResult(describeError(e, "Could not delete your data. Please try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card title="Delete my collected data">
      <p>
        Ask us to remove every usage event tied to this install from our servers, and clear this device's own copy: anything still queued and
        anything already sent. Our server backups keep a copy for up to 90 days. This cannot be undone and does not turn telemetry off.
      </p>
      <button type="button" className="btn danger" disabled={busy} onClick={() => setAsking(true)}>
        {busy ? "Deleting…" : "Delete my data"}
      </button>
      {result && <p role="status">{result}</p>}
      {asking && (
        <ConfirmModal title="Delete your collected data?" message={DELETE_ASK} confirmLabel="Delete" danger onConfirm={() => void run()} onCancel={() => setAsking(false)} />
      )}
    </Card>
  );
}


export function EventLogSection({ installId }: { installId: string }) {
  const { toast } = useToast();
  const log = useApiQuery("/telemetry/events", { params: { query: { limit: 200 } } });
  const [open, setOpen] = useState<number | null>(null);
  const failed = log.error;
  useEffect(() => {
    if (failed) toast({ variant: "error", message: "Could not load the local event log." });
  }, [failed, toast]);
  const events = log.data ? (log.data.events ?? []) : null;
  const load = log.reload;
  const list = events ?? [];
  const exportJsonl = () =>
    void saveExport(new Blob([list.map((e) => JSON.stringify(e)).join("\n")], { type: "application/x-ndjson" }), "orven_telemetry_events.jsonl").catch(
      (e: unknown) => toast({ variant: "error", message: describeError(e) }),
    );
  return (
    <Card
      title={`Event log (${list.length}): queued and already-sent events`}
      extra={
        <>
          <button type="button" className="link-button" onClick={() => void load()}>
            refresh
          </button>{" "}
          {list.length > 0 && (
            <button type="button" className="link-button" onClick={exportJsonl}>
              export JSONL
            </button>
          )}
        </>
      }
    >
      <p>
        Shows the most recent 200 events, newest first, each marked queued (not sent yet) or sent. Sent events are kept on this device up to 50
        MB; once that fills, the oldest sent events are dropped first.
      </p>
      {events && list.length === 0 && <p className="muted">No events recorded locally yet.</p>}
      {list.length > 0 && (
      <ul className="privacy-rows">
        {list.map((e, i) => (
          <li key={i}>
            <button type="button" className="link-button" aria-expanded={open === i} onClick={() => setOpen(open === i ? null : i)}>
              {e.ts} {e.event_name} {e.telemetry_state === "sent" ? "sent" : "queued"}
            </button>
            {open === i && <pre className="log-lines">{JSON.stringify(e, null, 2)}</pre>}
          </li>
        ))}
      </ul>
      )}
      <p className="muted">Install ID: {installId}</p>
    </Card>
  );
}
