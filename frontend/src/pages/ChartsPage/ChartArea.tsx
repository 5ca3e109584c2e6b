import { ChartNotices } from "../../shared/charts/ChartNotices";
import { ChartView } from "../../shared/charts/ChartView";
import { EXPORT_SCALE_KEY, invalidReason } from "../../shared/charts/chartConfig";
import { FreshnessNotice } from "../../shared/history";
import { ContextMenu } from "../../shared/menu/ContextMenu";
import { writeStored } from "../../shared/storage";
import { FIGURE_WIDTHS, type ChartsState } from "./useChartsPage";
import { trendText } from "./useChartBuild";

type Built = NonNullable<ChartsState["built"]>;
type Spec = NonNullable<ChartsState["shownSpec"]>;

interface Props {
  state: ChartsState;
  activeProject?: string | null;
}

/** The figure's width and export scale, its downloads and its refresh. */
function ChartToolbar({ state: s, built, activeProject }: Props & { built: Built }) {
  const { figureWidth, setFigureWidth, scale, setScale, handover, downloadSpec, downloadData, setDashOpen, setRefresh } = s;
  return (
    <div className="charts-toolbar" role="toolbar" aria-label="Chart actions">
      <label>
        Figure
        <select value={figureWidth} onChange={(e) => setFigureWidth(e.target.value)}>
          {FIGURE_WIDTHS.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      </label>
      <label>
        Export
        <select
          value={scale}
          onChange={(e) => {
            const s = Number(e.target.value) as 1 | 2 | 3;
            setScale(s);
            writeStored(EXPORT_SCALE_KEY, String(s));
          }}
        >
          <option value={1}>Screen (1×)</option>
          <option value={2}>Print (2×)</option>
          <option value={3}>Journal (3× · ~300 DPI)</option>
        </select>
      </label>
      {!handover && (
        <>
          <button type="button" className="btn ghost size-sm" onClick={() => void downloadSpec()}>
            Spec JSON
          </button>
          <button type="button" className="btn ghost size-sm" title="This chart's data couldn't be found for export" onClick={() => void downloadData()}>
            Data CSV
          </button>
          {activeProject && (
            <button type="button" className="btn ghost size-sm" onClick={() => setDashOpen(true)}>
              Add to dashboard
            </button>
          )}
        </>
      )}
      <span className="charts-built">{`Built ${new Date(built.builtAt).toLocaleTimeString()}`}</span>
      <button type="button" className="btn ghost size-sm" onClick={() => setRefresh((r) => r + 1)}>
        Refresh
      </button>
    </div>
  );
}

/** The drawn chart with its context menu. */
function ChartFigure({ state: s, built, shownSpec, activeProject }: Props & { built: Built; shownSpec: Spec }) {
  const { fixedWidth, handover, chartMenu, downloadSpec, downloadData, setDashOpen, setPanels, scale, onPoint, onChartClick, view } = s;
  return (
    <div
      className="charts-figure"
      style={fixedWidth ? { maxWidth: fixedWidth } : undefined}
      tabIndex={0}
      aria-label="Chart figure"
      onContextMenu={handover ? undefined : chartMenu.onContextMenu}
      onKeyDown={handover ? undefined : chartMenu.onKeyDown}
    >
      {!handover && (
        <ContextMenu
          {...chartMenu.menuProps}
          label="Chart actions"
          items={[
            { id: "spec", label: "Spec JSON", onSelect: () => void downloadSpec() },
            { id: "data", label: "Data CSV", onSelect: () => void downloadData() },
            ...(activeProject ? [{ id: "dashboard", label: "Add to dashboard", onSelect: () => setDashOpen(true) }] : []),
            { id: "figure", label: "+ Add to figure", onSelect: () => setPanels((p) => [...p, { ...built.spec, orven_meta: built.meta, width: 240, height: 200 }]) },
          ]}
        />
      )}
      <ChartView
        spec={shownSpec}
        minHeight={380}
        scaleFactor={scale}
        copyButton={!handover}
        onPointClick={onPoint}
        onChartClick={onChartClick}
        onView={(v) => {
          view.current = v;
        }}
      />
    </div>
  );
}

/** The chart area: its build status, the chart and its notes. */
export function ChartArea({ state: s, activeProject }: Props) {
  const { chartBox, note, loaded, building, built, error, shownSpec, config, meta, staleness, setRefresh, clicked, label, rows, setClicked, trend, type, dataError } = s;
  return (
    <section className="charts-area" ref={chartBox} aria-label="Chart">
      {note && <p className="charts-note">{note}</p>}
      {!loaded || (building && !built) ? (
        <p className="charts-status">Building your chart…</p>
      ) : error ? (
        <p className="charts-note warning" role="alert">
          {error}
        </p>
      ) : !built || !shownSpec || (config && invalidReason(config)) ? (
        <p className="charts-status">Pick a quick-start above, or choose an X and Y column to generate a figure.</p>
      ) : (
        <>
          <ChartNotices meta={meta} />
          <FreshnessNotice
            computedAt={new Date(built.builtAt).toISOString()}
            lastChange={loaded?.datasetId ? staleness[loaded.datasetId] : null}
            onRefresh={() => setRefresh((r) => r + 1)}
          />
          {clicked && (
            <div className="charts-chip" role="status">
              <span>{`Filtered to ${label(config!.x)}: ${String(clicked.value)}`}</span>
              {rows !== null && <span>{`${rows} of ${String(meta?.total_rows ?? rows)} rows`}</span>}
              <button type="button" className="btn ghost size-sm" onClick={() => setClicked(null)}>
                Clear filter
              </button>
              {rows !== null && rows < 5 && (
                <span>{`This is based on only ${rows} row${rows === 1 ? "" : "s"}: treat the result as anecdotal rather than statistical.`}</span>
              )}
              {rows !== null && rows >= 5 && rows < 30 && <span>{`This is based on ${rows} rows, a small sample: treat the value as approximate.`}</span>}
            </div>
          )}
          <ChartToolbar state={s} built={built} activeProject={activeProject} />
          {dataError && (
            <p className="charts-note warning" role="alert">
              {dataError}
            </p>
          )}
          <ChartFigure state={s} built={built} shownSpec={shownSpec} activeProject={activeProject} />
          {trend && (
            <p className="charts-note">{trendText(trend)}</p>
          )}
          {(type === "scatter" || type === "bubble" || type === "line") && <p className="charts-note">Tip: click a point to add an annotation there.</p>}
        </>
      )}
    </section>
  );
}
