import { useEffect, useState } from "react";
import { useSearchParams } from "react-router";
import { NoDatasetState } from "../components/NoDatasetState";
import { AddRowsDialog, CorrectionDialog, type EntryRow } from "../entry";
import "../entry/entry.css";
import { useValueLabels } from "../format/valueLabels";
import { DataGridView } from "../grid/DataGridView";
import type { PageProps } from "../project/pageProps";
import { codedColumnsNote } from "./codedColumns";

export interface PreviewProps extends Partial<PageProps> {
  /** The dataset to show when embedded in a file's page; else the active one. */
  datasetName?: string | null;
  embedded?: boolean;
}

/** The active dataset's rows in the data grid, with adding and correcting rows by hand. */
export function PreviewPanel({ activeDataset = null, datasetName, embedded = false }: PreviewProps) {
  const name = datasetName ?? activeDataset;
  const [params, setParams] = useSearchParams();
  const [adding, setAdding] = useState(false);
  const [correcting, setCorrecting] = useState<EntryRow | null>(null);
  const [token, setToken] = useState(0);
  const [showLabels, setShowLabels] = useState(false);
  const labels = useValueLabels(name);

  // `add=1` opens the add-rows dialog once and leaves the address.
  useEffect(() => {
    if (params.get("add") === "1" && name) {
      setAdding(true);
      const next = new URLSearchParams(params);
      next.delete("add");
      setParams(next, { replace: true });
    }
  }, [params, setParams, name]);

  if (!name) {
    return embedded ? <p className="muted">Upload a dataset to preview it.</p> : <NoDatasetState screen="preview" />;
  }
  const note = codedColumnsNote(labels);
  const reload = () => setToken((t) => t + 1);
  return (
    <div className="preview-page">
      {!embedded && <h1 className="page-title">Preview</h1>}
      <div className="preview-actions">
        <button type="button" className="btn primary" onClick={() => setAdding(true)}>
          Add rows
        </button>
      </div>
      {note && (
        <div className="banner info">
          <div className="banner-body">
            Coded columns show their stored codes here. Summary, Clean and results show the labels.{" "}
            <button type="button" className="btn ghost" onClick={() => setShowLabels((s) => !s)}>
              Show labels
            </button>
            {showLabels && (
              <ul>
                {note.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            )}
          </div>
        </div>
      )}
      <DataGridView datasetName={name} refreshToken={token} viewsKey={`preview-${name}`} />
      {adding && <AddRowsDialog datasetName={name} onClose={() => setAdding(false)} onAdded={reload} onEditRow={(row) => setCorrecting(row)} />}
      {correcting && <CorrectionDialog datasetName={name} row={correcting} onClose={() => setCorrecting(null)} onSaved={reload} />}
    </div>
  );
}
