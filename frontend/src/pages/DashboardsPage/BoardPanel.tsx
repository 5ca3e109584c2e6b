import { relativeTime } from "../../shared/format/dates";
import { FreshnessNotice } from "../../shared/history";
import { filterNote, freshnessText, gridSpan, isUserPanel, panelDatasetId, panelHeight, SIZES, sizeLabel, userPosition, type PanelDef } from "./boardRules";
import { PanelBody, PanelNotes } from "./PanelBody";
import type { Board, DashboardsProps, DashboardsState } from "./useDashboards";

const BUSY_TIP = "Saving your last change. Try again in a moment.";

interface Props extends Pick<DashboardsProps, "activeDataset" | "setActiveDataset"> {
  state: DashboardsState;
  board: Board;
  panel: PanelDef;
}

/** One panel of the open board: its tools, its rendered body and how fresh it is. */
export function BoardPanel({ state: s, board, panel, activeDataset, setActiveDataset }: Props) {
  const { panelEls, saving } = s;
  const title = panel.title || "Untitled panel";
  const user = isUserPanel(panel);
  const pos = userPosition(board.panels, panel.id);
  const height = panelHeight(panel.layout?.h);
  const shown = s.rendered[panel.id];
  const tip = saving ? BUSY_TIP : undefined;
  return (
    <section className="dash-panel" style={{ gridColumn: `span ${gridSpan(panel.layout?.w)}`, minHeight: height }} aria-label={title}>
      <div className="dash-panel-head">
        <h3 tabIndex={-1} ref={(el) => { panelEls.current.set(panel.id, { ...panelEls.current.get(panel.id), heading: el }); }}>{title}</h3>
        <div className="dash-panel-tools dash-noprint">
          {panel.kind === "chart" ? (
            <>
              <button type="button" className="btn ghost size-sm" aria-label={`Edit panel: ${title}`} onClick={() => s.editChart(panel)}>
                Edit
              </button>
              <button type="button" className="btn ghost size-sm" aria-label={`Download data (CSV): ${title}`} onClick={() => void s.downloadData(panel)}>
                CSV
              </button>
            </>
          ) : null}
          {user ? (
            <>
              <button type="button" className="btn ghost size-sm" ref={(el) => { panelEls.current.set(panel.id, { ...panelEls.current.get(panel.id), earlier: el }); }} aria-label={`Move panel earlier: ${title}`} title={tip} disabled={saving || pos.k <= 1} onClick={() => void s.move(panel, -1)}>
                ←
              </button>
              <button type="button" className="btn ghost size-sm" ref={(el) => { panelEls.current.set(panel.id, { ...panelEls.current.get(panel.id), later: el }); }} aria-label={`Move panel later: ${title}`} title={tip} disabled={saving || pos.k >= pos.n} onClick={() => void s.move(panel, 1)}>
                →
              </button>
              <select aria-label={`Panel size: ${title}`} title={tip} disabled={saving} value={panel.layout?.w ?? 6} onChange={(e) => void s.resize(panel, Number(e.target.value))}>
                {SIZES.some((z) => z.w === (panel.layout?.w ?? 6)) ? null : <option value={panel.layout.w}>{sizeLabel(panel.layout.w)}</option>}
                {SIZES.map((z) => (
                  <option key={z.w} value={z.w}>
                    {z.label}
                  </option>
                ))}
              </select>
            </>
          ) : null}
          <button type="button" className="btn ghost size-sm danger" aria-label={`Remove panel: ${title}`} title={tip} disabled={saving} onClick={() => s.setRemoving(panel)}>
            ✕
          </button>
        </div>
      </div>
      {s.filter?.active && activeDataset && filterNote(panel, activeDataset) ? <p className="dash-note">{filterNote(panel, activeDataset)}</p> : null}
      {shown ? (
        <PanelBody
          panel={shown}
          height={height}
          onRefresh={s.refreshBoard}
          filter={s.panelFilters[panel.id] ?? null}
          activeDataset={activeDataset}
          setActiveDataset={setActiveDataset}
          onFilter={(condition) =>
            s.setPanelFilters((all) => {
              const next = { ...all };
              if (condition) next[panel.id] = condition;
              else delete next[panel.id];
              return next;
            })
          }
        />
      ) : (
        <p className="dash-note">Working out this panel…</p>
      )}
      {shown ? <PanelNotes panel={shown} /> : null}
      {shown && "computed_at" in shown && typeof shown.computed_at === "string" && !shown.error && !shown.hidden ? (
        <>
          <FreshnessNotice computedAt={shown.computed_at} lastChange={s.lastChanges[panelDatasetId(shown) ?? ""]} onRefresh={s.refreshBoard} />
          <p className="dash-note dash-fresh">{freshnessText(shown.source, shown.computed_at, relativeTime)}</p>
        </>
      ) : null}
    </section>
  );
}
