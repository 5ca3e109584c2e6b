import { useState } from "react";
import { Link } from "react-router";
import { api, refusalText } from "../../shared/api";
import { ExportCheckDialog } from "../../shared/exportCheck/ExportCheckDialog";
import { saveExport } from "../../shared/shell/saveExport";
import { useToast } from "../../shared/toast/ToastContext";
import { datasetParams, type DatasetRef } from "./activeDataset";
import { dispositionName } from "./janitorRules";

/** The script's count toast, or null when no step was recorded. */
export function scriptToast(r: number, n: number): { variant: "warning" | "success"; message: string } | null {
  if (r + n <= 0) return null;
  return n > 0
    ? { variant: "warning", message: `${r} of ${r + n} recorded steps included in the reproduction script.` }
    : { variant: "success", message: `All ${r + n} recorded steps included in the reproduction script.` };
}

/** The cleaned-file and reproduction-script downloads under the grid. */
export function Downloads({ ds }: { ds: DatasetRef; projectId: string | null }) {
  const { toast } = useToast();
  const [format, setFormat] = useState<"csv" | "xlsx">("csv");
  const [record, setRecord] = useState(true);
  const [checking, setChecking] = useState(false);
  const FORMAT = format.toUpperCase();

  const downloadBundle = async () => {
    setChecking(false);
    try {
      // The bundle is a file, not an envelope: its bytes are read as they come.
      const res = await api.response.get("/janitor/download/bundle", { params: { query: { ...datasetParams(ds), format, include_change_record: record } } });
      await saveExport(await res.blob(), `${ds.name}_export.zip`);
    } catch (e) {
      // A refusal in the backend's words stays up longer, so it can be read.
      const refusal = refusalText(e, "");
      toast(refusal ? { variant: "error", message: refusal, duration: 12_000 } : { variant: "error", message: `Couldn't download the ${FORMAT} export.` });
    }
  };

  const downloadScript = async () => {
    if (!ds.id) return;
    try {
      // The script comes as a file with its counts in headers, so the response itself is read.
      const res = await api.response.get("/datasets/{dataset_id}/export/script", { params: { path: { dataset_id: ds.id } } });
      const name = dispositionName(res.headers.get("Content-Disposition")) ?? `${ds.name}_reproduce.zip`;
      const r = Number(res.headers.get("X-Reproducible-Steps") ?? 0) || 0;
      const n = Number(res.headers.get("X-Non-Reproduced-Steps") ?? 0) || 0;
      const outcome = await saveExport(await res.blob(), name);
      if (outcome.status === "cancelled") return;
      const t = scriptToast(r, n);
      if (t) toast(t);
    } catch (e) {
      toast({ variant: "error", message: refusalText(e, "Couldn't build this dataset's reproduction script.") });
    }
  };

  return (
    <div className="janitor-downloads">
      <select aria-label="Download format" value={format} onChange={(e) => setFormat(e.target.value as "csv" | "xlsx")}>
        <option value="csv">CSV</option>
        <option value="xlsx">XLSX</option>
      </select>
      <label className="janitor-check">
        <input type="checkbox" checked={record} onChange={(e) => setRecord(e.target.checked)} /> Include the change record
      </label>
      <button type="button" className="btn secondary" onClick={() => setChecking(true)}>
        Download cleaned file
      </button>
      <button type="button" className="btn secondary" disabled={!ds.id} onClick={() => void downloadScript()}>
        Download reproduction script
      </button>
      <Link to="/history?view=methods">Methods record</Link>
      {checking && (
        <ExportCheckDialog datasetName={ds.name} datasetId={ds.id} carriesRows exportLabel={`Download ${FORMAT}`} onCancel={() => setChecking(false)} onExport={() => void downloadBundle()} />
      )}
    </div>
  );
}
