import { ChevronLeft, ChevronRight, MoreHorizontal } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, useApiQuery, type ReplyOf } from "../../shared/api";
import { useColumnHeaders } from "../../shared/columns/useColumnHeaders";
import { useValueLabels, valueLabel } from "../../shared/format/valueLabels";
import { downloadRowsCsv } from "../../shared/charts/downloads";
import { useExperienceLevel } from "../../shared/experienceLevel";
import { MissingCodesChip } from "../../shared/components/SmallPieces";
import { InfoTip } from "../../shared/hints/InfoTip";
import { formatPBare } from "../../shared/stats/format";
import {
  SignalWhenThenCard,
  ageText,
  conditionText,
  correctionText,
  effectText,
  emptyNoteText,
  groupByConditions,
  isSmallGroup,
  leftOutNotes,
  scopeConditions,
  severityColour,
  statText,
  type SignalFinding,
} from "../../shared/signals";
import { scopeToGroup } from "../../shared/signals/analyseGroup";
import type { HealthColumn } from "../../shared/health/useDataHealth";
import { readStored } from "../../shared/storage";
import { sendUiAction } from "../../shared/usage";
import {
  SNOOZE_MS,
  depth4Allowed,
  effectiveDepth,
  exportRows,
  readDismissed,
  readSnoozed,
  showChipStrip,
  visibleFindings,
  writeDismissed,
  writeSnoozed,
} from "./groupsModel";
import { askInChat } from "./askInChat";
import { useSignalRun, type DiscoveryResult } from "./useSignalRun";

export interface Health {
  dataset_id?: string;
  row_count?: number;
  col_count?: number;
  columns?: Pick<HealthColumn, "name" | "kind">[];
}

type Cached = ReplyOf<"get", "/signal/discover/cached">;

/** When to read the cached result again: soon while it is pending, later while a quick scan is refined. */
function nextCachedRead(r: Cached | undefined): number | false {
  if (!r) return false;
  if (r.status === "unavailable") return false;
  if (r.status === "done") return (r._cache.quality === "fast" && r._cache.exhaustive_pending) || r.refreshing ? 30_000 : false;
  return 4_000;
}

type Auto = { status: "loading" | "pending" | "done" | "unavailable"; result: DiscoveryResult | null };

type ColumnName = (column: string) => string;
type ValueLabel = (column: string, value: unknown) => string | null;

/** A condition's label with its column shown by the column's display name. */
function shownCondition(c: SignalFinding["conditions"][number], name: ColumnName, label: ValueLabel): string {
  if (c.label && c.label.startsWith(c.column)) return name(c.column) + c.label.slice(c.column.length);
  return c.label ?? conditionText(c, name, label);
}

export function GroupsTab({ dataset, project, health }: { dataset: string; project: string | null; health: Health | null }) {
  const navigate = useNavigate();
  const { headers } = useColumnHeaders(dataset);
  const name: ColumnName = (c) => headers[c] ?? c;
  const valueLabels = useValueLabels(dataset);
  const labelOf: ValueLabel = (c, v) => valueLabel(v, valueLabels[c]);
  const advanced = useExperienceLevel() === "advanced";
  const [target, setTarget] = useState("");
  const [pickedDepth, setPickedDepth] = useState<number | null>(null);
  const [levelSearch, setLevelSearch] = useState<{ column: string; level: string } | null>(null);
  const [chosenLevel, setChosenLevel] = useState("");
  const [includeMissing, setIncludeMissing] = useState(false);
  const [dismissed, setDismissed] = useState<string[]>(() => readDismissed(dataset));
  const [snoozed, setSnoozed] = useState<Record<string, number>>(() => readSnoozed(dataset));
  const [outcome, setOutcome] = useState("");
  const [sort, setSort] = useState<"severity" | "size">("severity");
  const [index, setIndex] = useState(0);
  const run = useSignalRun(dataset);

  // A change of dataset starts everything afresh.
  useEffect(() => {
    setTarget("");
    setPickedDepth(null);
    setLevelSearch(null);
    setIncludeMissing(false);
    setDismissed(readDismissed(dataset));
    setSnoozed(readSnoozed(dataset));
    setOutcome("");
    setIndex(0);
  }, [dataset]);

  // The automatic result: pending repeats every 4 s; a quick scan still being refined every 30 s.
  const cached = useApiQuery("/signal/discover/cached", {
    params: { query: { dataset_name: dataset } },
    refetchInterval: (d) => nextCachedRead(d),
  });
  // A result once shown stays while a newer one is worked out, or when a later read fails.
  const [kept, setKept] = useState<{ dataset: string; result: DiscoveryResult | null }>({ dataset, result: null });
  const latest = cached.data ?? null;
  let last = kept.dataset === dataset ? kept.result : null;
  if (latest?.status === "done" && latest !== last) {
    setKept({ dataset, result: latest });
    last = latest;
  }
  const auto: Auto = last
    ? { status: "done", result: last }
    : cached.error || cached.data === null || latest?.status === "unavailable"
      ? { status: "unavailable", result: null }
      : latest
        ? { status: "pending", result: null }
        : { status: "loading", result: null };

  // The outcome last chosen for this dataset elsewhere is the starting target.
  const remembered = readStored(`orven-outcome-${dataset}`);
  const healthColumns = health?.columns;
  useEffect(() => {
    if (remembered && (healthColumns ?? []).some((c) => c.name === remembered && c.kind === "number")) setTarget(remembered);
  }, [remembered, healthColumns]);

  const shown = run.result ?? auto.result;
  const isAuto = !run.result && !!auto.result;
  const rows = health?.row_count ?? null;
  const cols = health?.col_count ?? null;
  const depth = effectiveDepth(pickedDepth, auto.result?.meta?.max_depth, rows, cols);
  const numeric = (health?.columns ?? []).filter((c) => c.kind === "number").map((c) => c.name);

  const discover = (over: Partial<{ depth: number; includeMissing: boolean; level: { column: string; level: string } | null }> = {}) => {
    const level = over.level !== undefined ? over.level : levelSearch;
    run.start({
      dataset_name: dataset,
      target_column: level?.column ?? (target || null),
      max_depth: over.depth ?? depth,
      min_group_size: null,
      include_missing_indicators: over.includeMissing ?? includeMissing,
      ...(level ? { positive_level: level.level } : {}),
    });
  };

  const findings = useMemo(() => shown?.findings ?? [], [shown]);
  const visible = useMemo(() => visibleFindings(findings, { dismissed, snoozed, outcome, sort }), [findings, dismissed, snoozed, outcome, sort]);
  const groups = useMemo(() => groupByConditions(visible), [visible]);
  const current = groups[Math.min(index, Math.max(0, groups.length - 1))];
  const targets = [...new Set(findings.map((f) => f.target))];
  const hiddenCount = findings.length - visibleFindings(findings, { dismissed: [], snoozed: {}, outcome: "", sort }).length + findings.filter((f) => dismissed.includes(f.id)).length;

  const dismiss = (ids: string[]) => {
    const next = [...new Set([...dismissed, ...ids])];
    setDismissed(next);
    writeDismissed(dataset, next);
  };
  const snooze = (ids: string[]) => {
    const next = { ...snoozed };
    for (const id of ids) next[id] = Date.now() + SNOOZE_MS;
    setSnoozed(next);
    writeSnoozed(dataset, next);
  };
  const restore = () => {
    setDismissed([]);
    writeDismissed(dataset, []);
  };

  const meta = shown?.meta;
  const resultDepth = meta?.max_depth;
  const outcomeLevels = meta?.outcome_levels;
  const levelNote = meta?.note === "outcome_text_multilevel" || meta?.note === "outcome_level_not_found";

  return (
    <div className="signals-groups">
      {advanced && (
        <div className="signals-controls">
          <label>
            Target{" "}
            <select value={target} onChange={(e) => setTarget(e.target.value)} title="Target column to search subgroup deviations against.">
              <option value="">Auto (outcome columns)</option>
              {numeric.map((c) => (
                <option key={c} value={c}>{c}</option>
              ))}
            </select>
          </label>
          <span className="signals-depths">
            {[2, 3, 4].map((d) => {
              const allowed = d !== 4 || depth4Allowed(rows, cols);
              const title = d !== 4 ? `Search up to ${d} conditions deep` : allowed ? "Search up to 4 conditions deep: slower, most useful on smaller datasets" : "Depth 4 is limited to smaller datasets (≤20,000 rows, ≤40 columns) to keep runtime reasonable";
              return (
                <button key={d} type="button" className={`btn ${depth === d ? "primary" : "secondary"}`} disabled={!allowed} title={title} aria-pressed={depth === d} onClick={() => setPickedDepth(d)}>
                  Depth {d}
                </button>
              );
            })}
            <InfoTip label="About depth">How many columns ORVEN combines when searching for a pattern: deeper finds more specific groups but takes longer. Depth 4 needs 20,000 rows or fewer and 40 columns or fewer to stay fast, so it is not always available.</InfoTip>
          </span>
        </div>
      )}
      {depth === 4 && <p className="signal-muted">Depth 4 searches far more subgroup combinations: this may take a while.</p>}
      <div className="signals-run-row">
        <button type="button" className="btn primary" disabled={run.running} onClick={() => discover()}>
          {run.running ? "Discovering…" : shown && resultDepth === depth ? "Re-run analysis" : "Run Discovery"}
        </button>
        {isAuto && shown?.generated_at && <span className="signal-muted">Found automatically · {ageText(shown.generated_at)}</span>}
      </div>
      {run.running && (
        <p role="status" className="signals-running">
          {shown
            ? `Recomputing at Depth ${depth}. This can take a few minutes: the results below are from the last run until it finishes.`
            : `Searching for patterns at Depth ${depth}. This can take a few minutes on a large dataset. You can leave this page and come back: the search keeps running.`}
        </p>
      )}
      {run.error && <p role="alert" className="signals-error">{run.error}</p>}

      {(auto.status === "loading" || (auto.status === "pending" && !shown)) && !run.running && (
        <div className="signals-skeleton" role="status">
          <p>{auto.status === "pending" ? "ORVEN is scanning for patterns in the background…" : "Looking for patterns…"}</p>
        </div>
      )}

      {shown && (
        <div className={run.running ? "signals-dimmed" : undefined}>
          <Notices result={shown} isAuto={isAuto} advanced={advanced} depth={depth} running={run.running} onCompute={() => discover()} onScoped={() => run.start({ dataset_name: dataset, target_column: target || null, max_depth: depth, min_group_size: null, include_missing_indicators: includeMissing })} />
          <ResultStrip
            result={shown}
            visible={visible}
            hiddenCount={hiddenCount}
            includeMissing={includeMissing}
            onToggleMissing={() => {
              setIncludeMissing(!includeMissing);
              discover({ includeMissing: !includeMissing });
            }}
            onRestore={restore}
            onExport={() => void downloadRowsCsv(exportRows(visible), `signal_patterns_${dataset}`)}
          />
          {(levelNote || levelSearch) && outcomeLevels && (
            <div className="signals-level-search">
              {levelSearch && (
                <p>
                  Searching for {levelSearch.column} = {levelSearch.level}.{" "}
                  <button type="button" className="btn ghost" onClick={() => { setLevelSearch(null); discover({ level: null }); }}>Back to automatic search</button>
                </p>
              )}
              <p className="signal-muted">
                {outcomeLevels.column} has several values. Patterns looks for groups where one chosen value is far more or less common than everywhere else.
                {outcomeLevels.truncated ? ` Showing the most common ${outcomeLevels.levels.length} of ${outcomeLevels.n_levels} values.` : ""}
              </p>
              <select aria-label="Choose a value" value={chosenLevel} onChange={(e) => setChosenLevel(e.target.value)}>
                <option value="">Choose a value</option>
                {outcomeLevels.levels.map((l) => (
                  <option key={l} value={l}>{l}</option>
                ))}
              </select>{" "}
              <button type="button" className="btn secondary" disabled={!chosenLevel} onClick={() => { const level = { column: outcomeLevels.column, level: chosenLevel }; setLevelSearch(level); discover({ level }); }}>
                Search patterns
              </button>
            </div>
          )}
          {findings.length === 0 ? (
            <EmptyResult
              result={shown}
              advanced={advanced}
              columns={numeric}
              name={name}
              running={run.running}
              onSearch={(column) => { setTarget(column); run.start({ dataset_name: dataset, target_column: column, max_depth: depth, min_group_size: null, include_missing_indicators: includeMissing }); }}
            />
          ) : visible.length === 0 ? (
            <div className="empty-state">
              <p>All patterns are dismissed or snoozed for this dataset, or none match the selected outcome.</p>
              {dismissed.length > 0 && (
                <button type="button" className="btn secondary" onClick={restore}>
                  Restore {dismissed.length} dismissed {dismissed.length === 1 ? "pattern" : "patterns"}
                </button>
              )}
            </div>
          ) : (
            <>
              {findings.length - dismissed.length > 1 && (
                <div className="signals-filters">
                  {targets.length > 1 && (
                    <select aria-label="Outcome" value={outcome} onChange={(e) => { setOutcome(e.target.value); setIndex(0); }}>
                      <option value="">All outcomes</option>
                      {targets.map((t) => (
                        <option key={t} value={t}>{t}</option>
                      ))}
                    </select>
                  )}
                  <select aria-label="Sort" value={sort} onChange={(e) => { setSort(e.target.value as "severity" | "size"); setIndex(0); }}>
                    <option value="severity">Strongest first</option>
                    <option value="size">Largest group first</option>
                  </select>
                  {outcome && <span className="signal-muted">{visible.length} of {findings.length} shown</span>}
                </div>
              )}
              {showChipStrip(visible, groups.length) && (
                <div className="signals-chips" aria-label="Patterns found, ranked">
                  {groups.map((g, i) => (
                    <button key={g.key} type="button" className={`signals-chip${i === index ? " selected" : ""}`} onClick={() => setIndex(i)}>
                      <span className={`signals-dot ${severityColour(g.severity)}`} aria-hidden /> {i + 1}. {g.findings[0].conditions[0] ? conditionText(g.findings[0].conditions[0], name, labelOf) : name(g.findings[0].target)}
                    </button>
                  ))}
                </div>
              )}
              {current && (
                <GroupNavigator count={groups.length} index={Math.min(index, groups.length - 1)} onIndex={setIndex}>
                  <GroupCard
                    key={current.key}
                    findings={current.findings}
                    dataset={dataset}
                    datasetId={health?.dataset_id ?? null}
                    project={project}
                    onDismiss={(ids) => dismiss(ids)}
                    onSnooze={(ids) => snooze(ids)}
                    navigate={navigate}
                    name={name}
                    labelOf={labelOf}
                  />
                </GroupNavigator>
              )}
            </>
          )}
        </div>
      )}
      {!shown && auto.status === "unavailable" && !run.running && (
        <p className="signal-muted">Run Discovery to look for groups of rows that behave differently.</p>
      )}
    </div>
  );
}

function Notices({ result, isAuto, advanced, depth, running, onCompute, onScoped }: { result: DiscoveryResult; isAuto: boolean; advanced: boolean; depth: number; running: boolean; onCompute: () => void; onScoped: () => void }) {
  const meta = result.meta;
  const weight = meta.weight_column;
  const weighted = result.findings.some((f) => f.weighted);
  return (
    <div className="signals-notices">
      {advanced && meta.max_depth != null && meta.max_depth !== depth && (
        <p className="signals-notice">
          Showing Depth {meta.max_depth} results. Depth {depth} has not been computed for this dataset yet.{" "}
          <button type="button" className="btn ghost" onClick={onCompute}>Compute Depth {depth}</button>
        </p>
      )}
      {result.freshness?.state === "stale" && (
        <p className="signals-notice">
          {result.freshness.reason || "This result was computed for an earlier version of this dataset."}{" "}
          <button type="button" className="btn ghost" disabled={running} onClick={onCompute}>{running ? "Recomputing…" : "Recompute"}</button>
        </p>
      )}
      {isAuto && result.scope?.note && (
        <p className="signals-notice">
          {result.scope.note}{" "}
          {result.scope.active && <button type="button" className="btn ghost" disabled={running} onClick={onScoped}>{running ? "Searching…" : "Search within my filter"}</button>}
        </p>
      )}
      {isAuto && result._cache?.quality === "fast" && (
        <p className="signals-notice">This is ORVEN's quick scan. A more thorough search is running in the background and will update this automatically when it is ready.</p>
      )}
      {weight && (
        <p className="signals-notice">
          {weighted
            ? `Weighted by ${weight}. Group averages and rates above use the weight, and a rate finding's effect size does too. A numeric finding's effect size, every significance test, and shape patterns stay unweighted.`
            : `Declared weight variable ${weight} did not change any pattern shown below. Patterns below are unweighted.`}
        </p>
      )}
    </div>
  );
}

function ResultStrip({ result, visible, hiddenCount, includeMissing, onToggleMissing, onRestore, onExport }: { result: DiscoveryResult; visible: SignalFinding[]; hiddenCount: number; includeMissing: boolean; onToggleMissing: () => void; onRestore: () => void; onExport: () => void }) {
  const meta = result.meta;
  const n = result.findings.length;
  const seconds = ((meta.duration_ms ?? 0) / 1000).toFixed(1);
  const hiddenMissing = meta.hidden_missing_indicators ?? 0;
  const notes = leftOutNotes(meta.left_out_derived ?? []);
  return (
    <div className="signals-strip">
      <span>
        {n} {n === 1 ? "pattern" : "patterns"} · Depth {meta.max_depth} · {seconds}s
      </span>
      {(meta.n_tested ?? 0) > 0 && (
        <span>
          {" "}· p-values adjusted for {(meta.n_tested ?? 0).toLocaleString("en-US")} subgroups {meta.n_evaluated != null ? "searched" : "tested"}{" "}
          <InfoTip label="How the p-values were corrected">{correctionText(meta)}</InfoTip>
        </span>
      )}
      {meta.sampled && <span> · sampled</span>}
      {(hiddenMissing > 0 || includeMissing) && (
        <button type="button" className="btn ghost" onClick={onToggleMissing}>
          {includeMissing ? `showing ${hiddenMissing} response-option ${hiddenMissing === 1 ? "column" : "columns"} · hide` : `${hiddenMissing} response-option ${hiddenMissing === 1 ? "column" : "columns"} hidden · show`}
        </button>
      )}
      {meta.llm_filter_degraded && n > 0 && <span className="signal-muted"> AI filtering was unavailable during the last run · showing unfiltered patterns</span>}
      <MissingCodesChip count={(meta.missing_codes_caveats ?? []).length} caveats={meta.missing_codes_caveats ?? []} />
      {notes.map((note) => (
        <p key={note.reason} className="signal-muted">{note.text}</p>
      ))}
      {hiddenCount > 0 && (
        <button type="button" className="btn ghost" onClick={onRestore}>{hiddenCount} hidden · show</button>
      )}
      {visible.length > 0 && (
        <button type="button" className="btn secondary" onClick={onExport}>Export CSV</button>
      )}
    </div>
  );
}

function EmptyResult({ result, advanced, columns, name, running, onSearch }: { result: DiscoveryResult; advanced: boolean; columns: string[]; name: ColumnName; running: boolean; onSearch: (column: string) => void }) {
  const meta = result.meta;
  if (!meta || !meta.n_tested) {
    // Without a declared outcome the automatic search has nothing to explain: the choice is
    // offered right here, so finding something never depends on the experience level.
    const choose = meta?.note === "no_eligible_target" && !advanced && columns.length > 0;
    return (
      <div className="empty-state">
        <h3>No patterns to report.</h3>
        <p>{emptyNoteText(meta?.note, advanced)}</p>
        {choose && <OutcomeChoice columns={columns} name={name} running={running} onSearch={onSearch} />}
      </div>
    );
  }
  return (
    <div className="empty-state">
      <h3>No patterns strong enough to report{meta.max_depth ? ` at Depth ${meta.max_depth}` : ""}.</h3>
      <p>Patterns only surfaces subgroup effects that survive statistical correction: silence is a valid answer.</p>
    </div>
  );
}

function OutcomeChoice({ columns, name, running, onSearch }: { columns: string[]; name: ColumnName; running: boolean; onSearch: (column: string) => void }) {
  const [column, setColumn] = useState("");
  return (
    <p className="signals-outcome-choice">
      <select aria-label="Outcome to explain" value={column} onChange={(e) => setColumn(e.target.value)}>
        <option value="">Choose a column</option>
        {columns.map((c) => (
          <option key={c} value={c}>{name(c)}</option>
        ))}
      </select>{" "}
      <button type="button" className="btn primary" disabled={!column || running} onClick={() => onSearch(column)}>
        {running ? "Searching…" : "Search patterns"}
      </button>
    </p>
  );
}

function GroupNavigator({ count, index, onIndex, children }: { count: number; index: number; onIndex: (i: number) => void; children: React.ReactNode }) {
  const startX = useRef<number | null>(null);
  const go = (delta: number) => onIndex(Math.min(count - 1, Math.max(0, index + delta)));
  return (
    <div
      className="signals-navigator"
      tabIndex={0}
      onKeyDown={(e) => {
        if (e.key === "ArrowRight") go(1);
        if (e.key === "ArrowLeft") go(-1);
      }}
      onPointerDown={(e) => (startX.current = e.clientX)}
      onPointerUp={(e) => {
        if (startX.current !== null && Math.abs(e.clientX - startX.current) >= 40) go(e.clientX < startX.current ? 1 : -1);
        startX.current = null;
      }}
    >
      {count > 1 && (
        <div className="signals-nav-row">
          <button type="button" className="icon-button" aria-label="Previous pattern" disabled={index === 0} onClick={() => go(-1)}><ChevronLeft aria-hidden size={16} /></button>
          <span>{index + 1} of {count}</span>
          <button type="button" className="icon-button" aria-label="Next pattern" disabled={index >= count - 1} onClick={() => go(1)}><ChevronRight aria-hidden size={16} /></button>
        </div>
      )}
      {children}
    </div>
  );
}

function GroupCard({ findings, dataset, datasetId, project, onDismiss, onSnooze, navigate, name, labelOf }: { findings: SignalFinding[]; dataset: string; datasetId: string | null; project: string | null; onDismiss: (ids: string[]) => void; onSnooze: (ids: string[]) => void; navigate: ReturnType<typeof useNavigate>; name: ColumnName; labelOf: ValueLabel }) {
  const top = findings[0];
  const [menu, setMenu] = useState(false);
  const [pinState, setPinState] = useState<string | null>(null);
  const [scopeError, setScopeError] = useState<string | null>(null);
  const [why, setWhy] = useState(false);
  const effect = effectText(top);
  const small = isSmallGroup(top.group_size, top.population_size);
  const scoped = scopeConditions(top.conditions ?? []);
  const labels = (top.conditions ?? []).map((c) => c.label ?? conditionText(c));
  const max = Math.max(Math.abs(top.group_stat ?? 0), Math.abs(top.rest_stat ?? 0)) || 1;
  const width = (v: number | null) => `${Math.max(4, (Math.abs(v ?? 0) / max) * 100)}%`;

  const analyse = async () => {
    if (!scoped || !datasetId) return;
    setScopeError(null);
    const problem = await scopeToGroup(top, dataset, datasetId);
    if (problem) setScopeError(problem);
    else navigate("/describe");
  };

  const pin = async () => {
    setPinState("Pinning...");
    try {
      await api.post("/dashboards/pin-signal", { body: { finding: { ...top }, dataset_id: datasetId, dataset_name: dataset } });
      setPinState("Pinned to your dashboard.");
      sendUiAction({ action: "pin", target: "signal_pin", screen: "signals" });
    } catch (e) {
      setPinState(e instanceof Error && e.message ? e.message : "Could not pin this pattern.");
    }
  };

  return (
    <article className="signal-group-card">
      <SignalWhenThenCard findings={findings} displayName={name} valueLabel={labelOf} onDismiss={(f) => onDismiss([f.id])} />
      {findings.length > 1 && <p className="signal-muted">Chart and details below are for the strongest of these {findings.length} outcomes.</p>}
      <div className="signals-bars" title={`${effect.text} difference. ${effect.tip}`}>
        <p className="signals-bars-title">{name(top.target)}: this group vs everyone else</p>
        <div className="signals-bar-row"><span>This group</span><span className="signals-bar group" style={{ width: width(top.group_stat) }} /><span>{statText(top, top.group_stat)}</span></div>
        <div className="signals-bar-row"><span>Everyone else</span><span className="signals-bar rest" style={{ width: width(top.rest_stat) }} /><span>{statText(top, top.rest_stat)}</span></div>
      </div>
      <div className="signals-chips-row">
        <span className={`signals-size${small ? " small" : ""}`} title={small ? "A small group behind this finding: worth weighing before acting on it." : undefined}>
          {top.group_size.toLocaleString("en-US")} of {top.population_size.toLocaleString("en-US")} rows
        </span>
        {top.sibling_context?.localized && <span className="signals-only" title="No other value of this attribute shows the effect.">Only this group</span>}
      </div>
      <div className="signals-actions">
        <button type="button" className="btn ghost" onClick={() => askInChat(navigate, `show me rows where ${labels.join(" and ")}`)}>Explore these rows →</button>
        {scoped && datasetId && (
          <button type="button" className="btn ghost" title="Filter your rows to this group and open Statistics" onClick={() => void analyse()}>Analyse this group →</button>
        )}
        <span className="signals-menu">
          <button type="button" className="icon-button" aria-label="Pattern actions" aria-expanded={menu} onClick={() => setMenu(!menu)}><MoreHorizontal aria-hidden size={16} /></button>
          {menu && (
            <span role="menu" className="signals-menu-list">
              {project && datasetId && <button type="button" role="menuitem" onClick={() => { setMenu(false); void pin(); }}>Pin to dashboard</button>}
              <button type="button" role="menuitem" onClick={() => { setMenu(false); onSnooze(findings.map((f) => f.id)); }}>Snooze for 24h</button>
              <button type="button" role="menuitem" onClick={() => { setMenu(false); onDismiss(findings.map((f) => f.id)); }}>{findings.length > 1 ? `Dismiss all ${findings.length}` : "Dismiss"}</button>
            </span>
          )}
        </span>
      </div>
      {pinState && <p role="status" className="signal-muted">{pinState}</p>}
      {scopeError && <p role="alert" className="signals-error">{scopeError}</p>}
      <FindingDetail finding={top} why={why} onWhy={() => setWhy(!why)} name={name} labelOf={labelOf} />
    </article>
  );
}

function FindingDetail({ finding: f, why, onWhy, name, labelOf }: { finding: SignalFinding; why: boolean; onWhy: () => void; name: ColumnName; labelOf: ValueLabel }) {
  const level = f.target_level != null && f.target_level !== "" ? ` = ${String(f.target_level)}` : "";
  const sib = f.sibling_context;
  const gen = f.generalization;
  const sibMax = Math.max(...(sib?.values ?? []).map((v) => Math.abs(v.effect ?? 0)), 1e-9);
  return (
    <div className="signals-detail">
      <p>
        <span className="signals-kind">{f.kind === "subgroup_shape" ? "Shape pattern" : "Deviation"}</span> on {name(f.target)}{level}
        {" · "}{f.stat_label || "value"} {statText(f, f.group_stat)} vs {statText(f, f.rest_stat)} overall
        {f.weighted && <span title="This group's and the rest's numbers use the declared survey weight. The p-value does not."> (weighted)</span>}
        {f.consistency && ` · ${f.consistency.n_conforming.toLocaleString("en-US")} of ${f.consistency.n_total.toLocaleString("en-US")} rows conform`}
        {` · p (adj) ${formatPBare(f.p_adjusted) ?? "-"}`}
      </p>
      <p>{(f.conditions ?? []).map((c) => shownCondition(c, name, labelOf)).join(" and ")}</p>
      {sib && sib.values.length > 1 && (
        <div className="signals-siblings">
          <p>Effect size across every {name(sib.attribute)}</p>
          {sib.values.map((v) => {
            const mine = (f.conditions ?? []).some((c) => c.column === sib.attribute && c.value === v.value);
            return (
              <div key={String(v.value)} className={`signals-bar-row${mine ? " mine" : ""}`}>
                <span>{String(v.value)}</span>
                <span className="signals-bar" style={{ width: `${Math.max(4, (Math.abs(v.effect ?? 0) / sibMax) * 100)}%` }} />
                <span>n={v.n}</span>
              </div>
            );
          })}
        </div>
      )}
      {gen && (
        <div>
          <button type="button" className="btn ghost" aria-expanded={why} onClick={onWhy}>Why this isn't obvious</button>
          {why && (
            <div>
              <p>Take any one of these conditions away and the effect gets weaker. The strongest it reaches with one removed is shown below, so the pattern is not just a restatement of a simpler one.</p>
              <div className="signals-bar-row"><span>All {(f.conditions ?? []).length} conditions</span><span className="signals-bar group" style={{ width: "100%" }} /><span>{Math.abs(gen.full_effect).toFixed(2)}</span></div>
              <div className="signals-bar-row">
                <span>{gen.dropped_condition ? `Without ${gen.dropped_condition}` : "With one condition removed"}</span>
                <span className="signals-bar rest" style={{ width: `${Math.max(4, (Math.abs(gen.comparison_effect) / Math.max(Math.abs(gen.full_effect), 1e-9)) * 100)}%` }} />
                <span>{Math.abs(gen.comparison_effect).toFixed(2)}</span>
              </div>
            </div>
          )}
        </div>
      )}
      {f.shape && (
        <div>
          <p>{f.shape.driver ? name(f.shape.driver) : ""} by level · {f.shape.pattern === "alternating" ? "Alternating pattern" : "Non-monotone pattern"}</p>
          <div className="signals-shape">
            {f.shape.levels.map((l) => {
              const top = Math.max(...(f.shape?.levels ?? []).map((x) => Math.abs(x.mean)), 1e-9);
              return (
                <span key={String(l.level)} className="signals-shape-column" title={`level ${String(l.level)}: mean ${l.mean.toFixed(2)} (n=${l.n})`} style={{ height: `${Math.max(6, (Math.abs(l.mean) / top) * 100)}%` }} />
              );
            })}
          </div>
        </div>
      )}
      {f.detail && <p>{f.detail}</p>}
    </div>
  );
}
