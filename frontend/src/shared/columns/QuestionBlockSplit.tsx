import { useState } from "react";
import { api } from "../api";

export interface SplittableBlock {
  columns: string[];
  /** Names of the separate scales the column names suggest, when they suggest any. */
  splitNames?: string[] | null;
  /** Set on a block that came from splitting a larger one: that block's columns. */
  parentColumns?: string[] | null;
}

/**
 * Offers to split a question block whose column names look like several scales, or
 * to undo such a split. The decision is stored; `onChanged` reloads the blocks.
 */
export function QuestionBlockSplit({ datasetId, block, onChanged }: { datasetId: string; block: SplittableBlock; onChanged: () => void }) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const undo = Boolean(block.parentColumns?.length);
  const names = block.splitNames ?? [];
  if (!undo && names.length < 2) return null;

  const send = async (confirmed: boolean, columns: string[]) => {
    setBusy(true);
    setFailed(false);
    try {
      await api.post("/column-batteries/split", { body: { dataset_id: datasetId, confirmed, columns } });
      onChanged();
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="block-split">
      {undo ? (
        <button type="button" className="btn ghost size-sm" disabled={busy} onClick={() => void send(false, block.parentColumns!)}>
          Undo split by name
        </button>
      ) : (
        <p>
          These names look like {names.length} separate scales: {names.join(", ")}.{" "}
          <button type="button" className="btn ghost size-sm" disabled={busy} onClick={() => void send(true, block.columns)}>
            Split by name ({names.length} groups)
          </button>
        </p>
      )}
      {failed && <p role="alert">Could not save this change.</p>}
    </div>
  );
}

/** Sets one measurement level for many columns at once; answers the backend's reply. */
export async function setMeasurementLevels(a: {
  datasetName: string;
  datasetId?: string | null;
  columns: string[];
  level: string;
}) {
  return api.post("/schema/measurement-levels/bulk", {
    body: { dataset_name: a.datasetName, column_names: a.columns, level: a.level, dataset_id: a.datasetId ?? null },
  });
}
