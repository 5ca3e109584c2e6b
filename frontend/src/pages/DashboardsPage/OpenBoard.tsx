import { InfoTip } from "../../shared/hints/InfoTip";
import { ScopeChip } from "../../shared/scope/ScopeChip";
import { AddPanel } from "./AddPanel";
import { BoardPanel } from "./BoardPanel";
import { emptySection, filterLine, isDistribution, type PanelDef } from "./boardRules";
import type { Board, DashboardsProps, DashboardsState } from "./useDashboards";

const AI_REFINED_INFO = "ORVEN's local model reviewed this dataset's columns and chose which ones to feature on this auto-generated board.";
const AUTOMATIC_INFO = "This auto-generated board's columns were chosen by ORVEN's built-in rules, without the local model's review (it was unavailable, not installed, or timed out).";

interface Props extends DashboardsProps {
  state: DashboardsState;
  board: Board;
  activeProject: string;
}

/** The board's name, with its rename field or the tag saying how it was built. */
function BoardName({ state: s, board }: { state: DashboardsState; board: Board }) {
  const { renaming } = s;
  if (renaming !== null) {
    return (
      <div className="dash-rename">
        <input
          aria-label="Board name"
          maxLength={120}
          value={renaming}
          autoFocus
          onChange={(e) => {
            s.setRenaming(e.target.value);
            s.setRenameError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") void s.saveName();
            if (e.key === "Escape") s.setRenaming(null);
          }}
        />
        <button type="button" className="btn primary size-sm" onClick={() => void s.saveName()}>
          Save
        </button>
        <button type="button" className="btn size-sm" onClick={() => s.setRenaming(null)}>
          Cancel
        </button>
        {s.renameError ? <span className="dash-error">{s.renameError}</span> : null}
      </div>
    );
  }
  return (
    <h2 className="dash-board-name">
      {board.name}
      {board.used_llm === null ? (
        <button type="button" className="btn ghost size-sm dash-noprint" aria-label={`Rename board: ${board.name}`} onClick={() => s.setRenaming(board.name)}>
          Rename
        </button>
      ) : (
        <span className="dash-tag">
          {board.used_llm ? "AI-refined" : "Automatic"}{" "}
          <InfoTip label={`About ${board.used_llm ? "AI-refined" : "Automatic"}`}>{board.used_llm ? AI_REFINED_INFO : AUTOMATIC_INFO}</InfoTip>
        </span>
      )}
    </h2>
  );
}

/** The board's actions: export, regenerate, default and adding a panel. */
function BoardActions({ state: s, board, activeProject, activeDataset }: Props) {
  return (
    <div className="dash-actions dash-noprint">
      <button type="button" className="btn size-sm" aria-expanded={s.exportMenu} disabled={s.exporting} onClick={() => s.setExportMenu(!s.exportMenu)}>
        {s.exporting ? "Exporting…" : "Export dashboard"}
      </button>
      {s.exportMenu ? (
        <span role="group" aria-label="Export format" className="dash-actions">
          {(["pdf", "pptx"] as const).map((f) => (
            <button key={f} type="button" className="btn ghost size-sm" onClick={() => { s.setExportMenu(false); s.setExportAs(f); }}>
              {f === "pdf" ? "PDF" : "PowerPoint"}
            </button>
          ))}
        </span>
      ) : null}
      {board.panels.some((p) => p.origin === "auto") ? (
        <button type="button" className="btn size-sm" disabled={s.regenerating} onClick={() => s.setConfirmRegen(true)}>
          {s.regenerating ? "Regenerating…" : "Regenerate sections"}
        </button>
      ) : null}
      {!board.is_default ? (
        <button type="button" className="btn size-sm" disabled={s.settingDefault} onClick={() => void s.setDefault()}>
          {s.settingDefault ? "Setting…" : "Set as default"}
        </button>
      ) : null}
      <span ref={s.addWrap}>
      <AddPanel
        boardId={board.id}
        projectId={activeProject}
        datasetId={board.dataset_id ?? s.datasetId}
        datasetName={activeDataset}
        disabled={s.saving}
        onAdded={() => void s.openBoard(board.id)}
        onBuildInCharts={s.buildInCharts}
      />
      </span>
    </div>
  );
}

/** The open board: its header, its filter and its panels, distributions folded apart. */
export function OpenBoard(props: Props) {
  const { state: s, board, activeDataset, setActiveDataset } = props;
  const { filter } = s;
  const visible = board.panels.filter((p) => !emptySection(p, s.rendered[p.id]));
  const drawPanel = (panel: PanelDef) => (
    <BoardPanel key={panel.id} state={s} board={board} panel={panel} activeDataset={activeDataset} setActiveDataset={setActiveDataset} />
  );
  const distributions = visible.filter(isDistribution);
  return (
    <>
      <header className="dash-header">
        <BoardName state={s} board={board} />
        <BoardActions {...props} />
      </header>
      {activeDataset && (board.dataset_id ?? s.datasetId) ? (
        <div className="dash-filter dash-noprint">
          <strong>Board filter</strong>
          <ScopeChip
            key={`${activeDataset}-${filter?.active ? "on" : "off"}`}
            dataset={activeDataset}
            datasetId={board.dataset_id ?? s.datasetId}
            place="board"
            onChange={(scope) => {
              s.setFilter(scope);
              void s.openBoard(board.id);
            }}
          />
          {filter?.active ? (
            <>
              <p className="dash-note">{filterLine(filter, activeDataset)}</p>
              <button type="button" className="btn ghost size-sm" onClick={() => void s.clearFilter()}>
                Clear filter
              </button>
            </>
          ) : null}
        </div>
      ) : null}
      {s.notice ? <p className="dash-error" role="alert">{s.notice}</p> : null}
      {board.panels.length === 0 ? <p className="dash-note">No panels yet: add one to start your board.</p> : null}
      <div className="dash-grid">{visible.filter((p) => !isDistribution(p)).map(drawPanel)}</div>
      {distributions.length ? (
        <details className="dash-distributions">
          <summary>Column distributions</summary>
          <div className="dash-grid">{distributions.map(drawPanel)}</div>
        </details>
      ) : null}
      <p className="dash-sr" aria-live="polite">
        {s.announce}
      </p>
    </>
  );
}
