import { useState } from "react";
import { api, ApiError, refusalText } from "../../../shared/api";
import { PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { entryExportFields, FullReportExportButton, useResultsDocument } from "../../../shared/results";
import { saveExport } from "../../../shared/shell/saveExport";

/** "{dataset}_results.{fmt}" with anything but letters, digits, "_" and "-" replaced. */
export function resultsFileName(dataset: string, fmt: "html" | "docx"): string {
  return `${dataset.replace(/[^A-Za-z0-9_-]/g, "_")}_results.${fmt}`;
}

export function ResultsTab({ dataset }: { dataset: string }) {
  const { entries, status, lost, store } = useResultsDocument();
  const [fmt, setFmt] = useState<"html" | "docx">("html");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const exportAll = async () => {
    setBusy(true);
    setError(null);
    try {
      // The export comes back as the document's bytes, not an envelope, so the response
      // itself is read; a refusal still arrives as the one ApiError.
      const res = await api.response.post("/export/results", {
        body: {
          dataset_name: dataset,
          project_id: "",
          fmt,
          tables: entries.map((e) => ({ ...e.table, dataset_name: e.datasetName, ...entryExportFields(e) })),
        },
      });
      await saveExport(await res.blob(), resultsFileName(dataset, fmt));
    } catch (e) {
      setError(e instanceof ApiError && e.status !== 0 ? refusalText(e, "Results export failed") : "Results export failed.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="results-tab" aria-label="Results">
      <p className="results-report">
        <FullReportExportButton datasetName={dataset} />
      </p>
      {lost && (
        <p className="warning">
          Results saved earlier in this project could not be read, so they are not shown. <SecondaryButton size="sm" onClick={() => store.clearLost()}>Dismiss</SecondaryButton>
        </p>
      )}
      {status === "failed" && <p className="warning">These results could not be saved on this computer. Export them before you close ORVEN, or they will be lost.</p>}
      {error && (
        <p role="alert" className="banner error">
          {error} <SecondaryButton size="sm" onClick={() => setError(null)}>Dismiss</SecondaryButton>
        </p>
      )}
      {entries.length === 0 ? (
        <div className="empty-state">
          <h3>No results added yet</h3>
          <p>Run a test on the Statistical Tests tab, then click &quot;Add to Results&quot; on any APA table to build this project&apos;s results document.</p>
        </div>
      ) : (
        <>
          <p>
            {entries.length === 1 ? "1 result" : `${entries.length} results`} in this project&apos;s results document{" "}
            <select aria-label="Export format" value={fmt} onChange={(e) => setFmt(e.target.value as "html" | "docx")}>
              <option value="html">HTML</option>
              <option value="docx">Word (.docx)</option>
            </select>{" "}
            <PrimaryButton loading={busy} loadingText="Exporting…" onClick={() => void exportAll()}> Export</PrimaryButton>{" "}
            <SecondaryButton onClick={() => store.clear()}>Clear all</SecondaryButton>
          </p>
          <ol className="results-entries">
            {entries.map((e, i) => (
              <li key={e.id}>
                <strong>Table {i + 1}</strong> {e.table.title || "Result"}
                {e.table.citation && e.table.citation !== e.table.title && <span className="hint"> {e.table.citation}</span>}{" "}
                <SecondaryButton size="sm" aria-label={`Remove Table ${i + 1} from the Results document`} onClick={() => store.remove(e.id)}>Remove</SecondaryButton>
              </li>
            ))}
          </ol>
        </>
      )}
    </section>
  );
}
