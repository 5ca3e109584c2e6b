import { useEffect, useState } from "react";
import { useApiQuery } from "../api";
import { PrimaryButton, SecondaryButton } from "../components/Buttons";
import { ModalShell } from "../overlay/ModalShell";
import { sendUiAction } from "../usage";
import {
  MAX_OVERLAYS,
  MAX_PANELS,
  saveErrorText,
  type BoardSummary,
  type ChartConfig,
  type SavedTo,
} from "./dashboardRequests";
import { useAddChartToDashboard } from "./useAddChartToDashboard";

export type DashboardChoice = { boardId: string; newBoardName?: undefined } | { boardId?: undefined; newBoardName: string };

export interface AddToDashboardModalProps {
  projectId: string;
  datasetName: string;
  datasetId?: string | null;
  config?: ChartConfig | null;
  noun?: "chart" | "result";
  onSave?: (choice: DashboardChoice) => Promise<SavedTo>;
  onDone: (saved: SavedTo) => void;
  onCancel: () => void;
}

const NEW = "__new__";

export function AddToDashboardModal({ projectId, datasetName, config, noun = "chart", onSave, onDone, onCancel }: AddToDashboardModalProps) {
  const listed = useApiQuery("/dashboards", { params: { query: { project_id: projectId } } });
  const loadFailed = listed.error !== null;
  const boards: BoardSummary[] | null = loadFailed ? [] : (listed.data ?? null);
  const [choice, setChoice] = useState<string>("");
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const chartSave = useAddChartToDashboard();
  const overlays = config?.overlays?.length ?? 0;

  // With no board to add to (or none readable), a new one is the choice.
  const noBoards = boards !== null && boards.length === 0;
  useEffect(() => {
    if (noBoards) setChoice(NEW);
  }, [noBoards]);

  if (overlays > MAX_OVERLAYS) {
    return (
      <ModalShell title="Add to dashboard" onClose={onCancel} footer={<SecondaryButton onClick={onCancel}>Cancel</SecondaryButton>}>
        <p role="alert">
          This chart has {overlays} overlay series. Dashboard tiles allow up to 2. Remove one in the builder before adding it to a dashboard.
        </p>
      </ModalShell>
    );
  }

  const trimmed = name.trim();
  const ready = choice === NEW ? trimmed !== "" : choice !== "";

  const submit = async () => {
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    const picked: DashboardChoice = choice === NEW ? { newBoardName: trimmed } : { boardId: choice };
    try {
      let saved: SavedTo;
      if (onSave) saved = await onSave(picked);
      else if (config) saved = await chartSave.save(config, { projectId, ...picked });
      else throw new Error("Nothing to add.");
      sendUiAction({ action: "add", target: `dashboard_${noun}`, screen: "dashboards" });
      onDone(saved);
    } catch (e) {
      const fallback = noun === "result" ? "Could not save this result to the dashboard." : "Could not save this chart to the dashboard.";
      setError(onSave ? fallback : saveErrorText(e, fallback));
      setBusy(false);
    }
  };

  return (
    <ModalShell
      title="Add to dashboard"
      onClose={busy ? undefined : onCancel}
      dismissable={!busy}
      testId="add-to-dashboard"
      footer={
        <>
          <SecondaryButton onClick={onCancel} disabled={busy}>
            Cancel
          </SecondaryButton>
          <PrimaryButton onClick={submit} disabled={!ready} loading={busy} loadingText="Adding...">
            Add {noun}
          </PrimaryButton>
        </>
      }
    >
      <p className="muted">{datasetName}</p>
      {boards === null && <p role="status">Loading your dashboards...</p>}
      {loadFailed && <p role="alert">Could not load dashboards.</p>}
      {boards !== null && boards.length === 0 && !loadFailed && (
        <p>You have no dashboards yet. Name one and this {noun} becomes its first panel.</p>
      )}
      {boards !== null && (
        <fieldset className="dash-choices">
          <legend className="sr-only">Dashboard</legend>
          {boards.map((b) => {
            const full = b.panel_count >= MAX_PANELS;
            return (
              <label key={b.id} className={full ? "disabled" : undefined}>
                <input type="radio" name="dashboard" value={b.id} disabled={full || busy} checked={choice === b.id} onChange={() => setChoice(b.id)} />
                {b.name} <span className="muted">{full ? `Full (${MAX_PANELS} panels)` : `${b.panel_count} panels`}</span>
              </label>
            );
          })}
          <label>
            <input type="radio" name="dashboard" value={NEW} disabled={busy} checked={choice === NEW} onChange={() => setChoice(NEW)} />
            New dashboard
          </label>
          {choice === NEW && (
            <input
              aria-label="Dashboard name"
              placeholder="Dashboard name"
              value={name}
              maxLength={120}
              disabled={busy}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void submit();
              }}
            />
          )}
        </fieldset>
      )}
      {error && <p role="alert">{error}</p>}
    </ModalShell>
  );
}
