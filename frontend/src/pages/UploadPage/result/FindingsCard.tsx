import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { fetchFindings, type Finding } from "../wizard/requests";

const SHOWN = 6;

function findingText(f: Finding): string {
  if (f.column_label) return `${f.column_label}: ${f.label}`;
  return f.label ? f.label[0].toUpperCase() + f.label.slice(1) : "";
}

/** What the import scan found worth a look; nothing when the read failed. */
export function FindingsCard({
  datasetId,
  quietWhenEmpty,
  onCount,
}: {
  datasetId: string | number | undefined;
  /** The quality report already has something to say, so "nothing to check" would mislead. */
  quietWhenEmpty: boolean;
  onCount?: (n: number) => void;
}) {
  const navigate = useNavigate();
  const [findings, setFindings] = useState<Finding[] | null | undefined>(undefined);
  const [all, setAll] = useState(false);
  useEffect(() => {
    if (datasetId === undefined) return;
    const ctl = new AbortController();
    void fetchFindings(datasetId, ctl.signal).then((f) => {
      if (ctl.signal.aborted) return;
      setFindings(f);
      if (f) onCount?.(f.length);
    });
    return () => ctl.abort();
  }, [datasetId, onCount]);
  if (datasetId === undefined || findings === null) return null;
  if (findings === undefined) return <p className="findings-card muted">Scanning for issues...</p>;
  if (findings.length === 0) return quietWhenEmpty ? null : <p className="findings-card">Nothing to check. No data-quality findings.</p>;
  const list = all ? findings : findings.slice(0, SHOWN);
  return (
    <section className="findings-card">
      <h4>{findings.length} thing(s) worth a look before you analyse</h4>
      <ul>{list.map((f, i) => <li key={i}>{findingText(f)}</li>)}</ul>
      {findings.length > SHOWN && (
        <button type="button" className="btn ghost size-sm" onClick={() => setAll((v) => !v)}>
          {all ? "Show fewer" : `Show all ${findings.length}`}
        </button>
      )}
      <button type="button" className="btn secondary size-sm" onClick={() => navigate("/janitor")}>
        Review in Clean
      </button>
    </section>
  );
}
