import { useState } from "react";
import { useApiMutation, useApiQuery, type ReplyOf } from "../../../shared/api";
import { Banner } from "../../../shared/components/Banner";
import { Card, GhostButton, PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { designEvidence, designLabel, retentionLines, type Detection } from "./designText";

type DesignRecord = ReplyOf<"get", "/design/detect">;

/** The study design ORVEN detected, with the researcher's confirmations. */
export function DesignCard({ datasetId }: { datasetId: string }) {
  const query = useApiQuery("/design/detect", { params: { query: { dataset_id: datasetId } } });
  const detectNow = useApiMutation("/design/detect", { method: "POST" });
  const confirmOne = useApiMutation("/design/confirm", { method: "POST" });
  const [record, setRecord] = useState<DesignRecord | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const data = record !== undefined ? record : query.data;
  const detect = async () => {
    setBusy(true);
    setError(null);
    try {
      setRecord((await detectNow.mutate({ dataset_id: datasetId })) ?? null);
    } catch {
      setError("Detection failed. Please try again.");
    } finally {
      setBusy(false);
    }
  };
  const confirm = async (id: string, confirmed: boolean, note: string | null) => {
    try {
      setRecord((await confirmOne.mutate({ dataset_id: datasetId, detection_id: id, confirmed, note })) ?? null);
    } catch {
      setError("Detection failed. Please try again.");
    }
  };
  return (
    <Card title="Study design" subtitle="Looks for clustering, repeated measures, and paired columns that break the independence assumption most tests rely on. Every detection can be confirmed or corrected.">
      {error && <Banner variant="danger">{error}</Banner>}
      {query.error && <Banner variant="danger">Could not load study-design detection.</Banner>}
      {(busy || (query.loading && data === undefined)) && <p className="muted">Checking…</p>}
      {!busy && data === null && (
        <>
          <p>Not analysed yet.</p>
          <PrimaryButton size="sm" onClick={() => void detect()}>
            Detect study design
          </PrimaryButton>
        </>
      )}
      {!busy && data && data.detections.length === 0 && (
        <>
          <p>No study design detected because rows look like independent observations.</p>
          <SecondaryButton size="sm" onClick={() => void detect()}>
            Re-detect
          </SecondaryButton>
        </>
      )}
      {!busy && data && data.detections.length > 0 && (
        <>
          {data.detections.map((d) => (
            <DetectionRow key={d.id} d={d} confirmation={data.confirmations[d.id] ?? null} onConfirm={(c, n) => void confirm(d.id, c, n)} />
          ))}
          <SecondaryButton size="sm" onClick={() => void detect()}>
            Re-detect
          </SecondaryButton>
        </>
      )}
    </Card>
  );
}

function DetectionRow({ d, confirmation, onConfirm }: { d: Detection; confirmation: { confirmed: boolean; note: string | null } | null; onConfirm: (confirmed: boolean, note: string | null) => void }) {
  const [rejecting, setRejecting] = useState(false);
  const [reason, setReason] = useState("");
  return (
    <div className="design-detection">
      <p>
        <strong>{designLabel(d.design)}</strong> · {d.confidence} confidence
        {confirmation && (confirmation.confirmed ? " · Confirmed by researcher" : " · Marked incorrect")}
      </p>
      <p>{d.summary}</p>
      <p className="muted">Evidence: {designEvidence(d)}</p>
      {retentionLines(d).map((l) => (
        <p key={l} className="muted">
          {l}
        </p>
      ))}
      {confirmation?.note && <p className="muted">{confirmation.note}</p>}
      {!confirmation && !rejecting && (
        <div className="timeline-actions">
          <SecondaryButton size="sm" onClick={() => onConfirm(true, null)}>
            Confirm
          </SecondaryButton>
          <GhostButton onClick={() => setRejecting(true)}>Not this design</GhostButton>
        </div>
      )}
      {rejecting && (
        <div className="timeline-actions">
          <input className="text-input" placeholder="Why is this wrong? (optional)" aria-label="Why is this wrong? (optional)" value={reason} onChange={(e) => setReason(e.target.value)} />
          <SecondaryButton size="sm" onClick={() => onConfirm(false, reason.trim() || null)}>
            Submit
          </SecondaryButton>
        </div>
      )}
    </div>
  );
}
