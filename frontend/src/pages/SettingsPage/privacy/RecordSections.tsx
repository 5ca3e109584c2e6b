import { useEffect, useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { saveExport } from "../../../shared/shell/saveExport";
import { useToast } from "../../../shared/toast/ToastContext";
import { Card } from "./UsageSections";
import { activityDestination, activityTime, outcomeTone, recordSummary } from "./privacyTexts";

const TONE_CLASS = { success: "success-text", muted: "muted", danger: "danger-text" } as const;

export function NetworkActivitySection() {
  const { toast } = useToast();
  const log = useApiQuery("/egress/log", { params: { query: { limit: 100 } } });
  // A failed read keeps what was shown before and says so once.
  const failed = log.error;
  useEffect(() => {
    if (failed) toast({ variant: "error", message: "Could not load network activity." });
  }, [failed, toast]);
  const events = log.data ? (log.data.events ?? []) : null;
  const loading = log.loading;
  const load = log.reload;
  return (
    <Card
      title="Network activity"
      extra={
        <button type="button" className="link-button" onClick={() => void load()}>
          refresh
        </button>
      }
    >
      <p>
        Every network connection ORVEN's own code has made on this computer, newest first. ORVEN records these itself, so this is a self-report
        and not an independent capture. It does not cover the AI engine's own model downloads, which run in a separate program, and it cannot see
        anything another application on this computer did.
      </p>
      {loading && !events && <p className="muted">Loading…</p>}
      {events && events.length === 0 && <p className="muted">ORVEN has not made a network connection it recorded yet.</p>}
      {events && events.length > 0 && (
        <ul className="privacy-rows">
          {events.map((e, i) => (
            <li key={i}>
              <span title={e.ts}>{activityTime(e.ts)}</span> · {activityDestination(e)} ·{" "}
              <span className={TONE_CLASS[outcomeTone(e.outcome)]}>{e.outcome ?? "unknown"}</span>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

type ProcessingRecord = NonNullable<ReplyOf<"get", "/attestation/generate">>;

const saveText = (text: string, name: string, type = "text/plain") => saveExport(new Blob([text], { type }), name);

export function ProcessingRecordSection() {
  const { toast } = useToast();
  const [made, setMade] = useState<ProcessingRecord | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generate = async () => {
    setBusy(true);
    setError(null);
    try {
      setMade((await api.get("/attestation/generate")) ?? null);
    } catch {
      setError("Could not generate the record. Please try again.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card title="Local-processing record">
      <p>
        An unsigned, self-reported record of every network destination ORVEN is built to reach and what each one carries, generated from this
        install right now. It is not a certified compliance document; the exported text explains exactly what it does and does not prove.
      </p>
      <div className="settings-row">
        <button type="button" className="btn" disabled={busy} onClick={() => void generate()}>
          {busy ? "Generating…" : made ? "Refresh" : "Generate"}
        </button>
        {made && (
          <button
            type="button"
            className="btn"
            onClick={() =>
              void saveText(made.text, "orven_local_processing_record.txt").catch((e: unknown) => toast({ variant: "error", message: describeError(e) }))
            }
          >
            Download
          </button>
        )}
      </div>
      {made && <p role="status">{recordSummary(made.record)}</p>}
      {error && <p className="danger-text">{error}</p>}
    </Card>
  );
}

export function ReviewPacketSection() {
  const [fields, setFields] = useState({ institution: "", pi_contact: "", protocol_id: "" });
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const blankAsNull = (v: string) => (v.trim() ? v.trim() : null);
  const download = async () => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      const r = await api.post("/attestation/compliance-packet", {
        body: {
          institution: blankAsNull(fields.institution),
          pi_contact: blankAsNull(fields.pi_contact),
          protocol_id: blankAsNull(fields.protocol_id),
        },
      });
      if (!r?.html) throw new Error("empty packet");
      await saveText(r.html, "orven_irb_review_packet.html", "text/html");
      setNote("Downloaded. Regenerate any time; the packet always reflects this install's current configuration.");
    } catch {
      setError("Could not generate the packet. Please try again.");
    } finally {
      setBusy(false);
    }
  };
  const field = (key: keyof typeof fields, label: string) => (
    <label>
      {label}
      <input type="text" value={fields[key]} onChange={(e) => setFields({ ...fields, [key]: e.target.value })} />
    </label>
  );
  return (
    <Card title="IRB / IT-review packet">
      <p>
        A one-document summary for an IRB reviewer or an IT/procurement officer, built from this install's own local-processing record. Like the
        record above, it is unsigned and self-reported, not a certified compliance document. These fields are optional; a blank one is stated
        plainly in the packet rather than left as a gap.
      </p>
      {field("institution", "Institution")}
      {field("pi_contact", "PI name and contact")}
      {field("protocol_id", "IRB protocol number")}
      <button type="button" className="btn" disabled={busy} onClick={() => void download()}>
        {busy ? "Generating…" : "Download the reviewer packet"}
      </button>
      {note && <p role="status">{note}</p>}
      {error && <p className="danger-text">{error}</p>}
    </Card>
  );
}
