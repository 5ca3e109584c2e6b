import { createContext, useContext, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { ACTIVE_PROJECT_KEY, api } from "../api";
import { SecondaryButton } from "../components/Buttons";
import { readStored } from "../storage";
import { useToast } from "../toast/ToastContext";
import { AddToDashboardModal } from "./AddToDashboardModal";
import { addPanel, createBoard, projectDatasetId, rememberBoard, resultPanel, type SavedTo } from "./dashboardRequests";
import type { ResultTable } from "./resultsTypes";
import { resultsDocument } from "./useResultsDocument";

/** The dataset a whole page's results belong to, for buttons that are not told. */
export const ResultsDatasetContext = createContext<{ datasetName: string | null; datasetId: string | null } | null>(null);

export const ADDED_MS = 1_800;

/**
 * Adds a table to the Results document and, when the dataset id is known, notes the
 * dataset's last change on the entry. Returns the entry's id.
 */
export function keepResult(table: ResultTable, datasetName: string, datasetId?: string | null): number {
  const store = resultsDocument();
  const id = store.add(table, datasetName);
  if (datasetId) {
    api.get("/datasets/{dataset_id}/history/last-changed", { params: { path: { dataset_id: datasetId } } }).then(
      (reply) => {
        const c = reply?.last_change;
        if (!c) return;
        store.setDatasetState(id, {
          step: c.sentence,
          rows: c.rows_after ?? undefined,
          opId: c.op_id,
          datasetId,
        });
      },
      // The entry is kept either way; only the note of the dataset's state is missing.
      () => undefined,
    );
  }
  return id;
}

export interface ResultsAddButtonsProps {
  table: ResultTable | null | undefined;
  datasetName: string;
  datasetId?: string | null;
  label?: string;
}

/** "Add to Results" and the dashboard button beside it. */
export function ResultsAddButtons({ table, datasetName, datasetId, label = "Add this to the Results document" }: ResultsAddButtonsProps) {
  const [added, setAdded] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  if (!table) return null;

  const add = () => {
    keepResult(table, datasetName, datasetId);
    setAdded(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setAdded(false), ADDED_MS);
  };

  return (
    <span className="results-add-buttons">
      <SecondaryButton size="sm" aria-label={label} onClick={add}>
        {added ? "Added" : "Add to Results"}
      </SecondaryButton>
      <ResultToDashboardButton table={table} datasetName={datasetName} datasetId={datasetId} />
    </span>
  );
}

export interface ResultToDashboardButtonProps {
  table: ResultTable;
  datasetName?: string | null;
  datasetId?: string | null;
  blockedReason?: string | null;
}

/** Puts a result table on a dashboard as a snapshot panel. */
export function ResultToDashboardButton({ table, datasetName, datasetId, blockedReason }: ResultToDashboardButtonProps) {
  const page = useContext(ResultsDatasetContext);
  const navigate = useNavigate();
  const { toast } = useToast();
  const [target, setTarget] = useState<{ projectId: string; datasetName: string; datasetId: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const open = async () => {
    const projectId = readStored(ACTIVE_PROJECT_KEY);
    const name = datasetName || page?.datasetName || (projectId ? readStored(`orven-last-dataset-${projectId}`) : null);
    if (!projectId || !name) {
      toast({ variant: "warning", message: "Open a dataset first, then add this result to a dashboard." });
      return;
    }
    let id = datasetId || (name === page?.datasetName ? page?.datasetId : null) || null;
    if (!id) {
      setBusy(true);
      try {
        id = await projectDatasetId(projectId, name);
      } catch {
        toast({ variant: "error", message: "Could not add this table." });
        return;
      } finally {
        setBusy(false);
      }
      if (!id) {
        toast({ variant: "error", message: "Could not match this result to one of your datasets. It may have been renamed or removed." });
        return;
      }
    }
    setTarget({ projectId, datasetName: name, datasetId: id });
  };

  const done = (saved: SavedTo) => {
    if (!target) return;
    rememberBoard(target.projectId, target.datasetId, saved.dashboardId);
    setTarget(null);
    toast({
      variant: "success",
      message: `Added to ${saved.name || "the dashboard"}`,
      action: { label: "View dashboard", onClick: () => navigate("/dashboards", { state: { dashboardId: saved.dashboardId } }) },
    });
  };

  return (
    <>
      <SecondaryButton
        size="sm"
        aria-label="Add this result to a dashboard"
        title={blockedReason ?? undefined}
        disabled={Boolean(blockedReason) || busy}
        onClick={() => void open()}
      >
        Add to dashboard
      </SecondaryButton>
      {target && (
        <AddToDashboardModal
          projectId={target.projectId}
          datasetName={target.datasetName}
          datasetId={target.datasetId}
          noun="result"
          onSave={async (choice) => {
            const panel = resultPanel(table, target.datasetId, target.datasetName);
            const board = choice.newBoardName
              ? await createBoard(target.projectId, choice.newBoardName, [panel])
              : await addPanel(choice.boardId!, panel);
            return { dashboardId: board.id, name: board.name };
          }}
          onDone={done}
          onCancel={() => setTarget(null)}
        />
      )}
    </>
  );
}
