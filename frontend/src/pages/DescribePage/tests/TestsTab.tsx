import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { Link } from "react-router";
import { api, useApiQuery, type ReplyOf } from "../../../shared/api";
import { SecondaryButton } from "../../../shared/components/Buttons";
import { isBooleanType, isNumericType, isTemporalType } from "../../../shared/columns/dtypes";
import { formatPBare } from "../../../shared/stats/format";
import { CarriedFromRefreshNotice, FreshnessNotice, useDatasetStaleness } from "../../../shared/history";
import { readStored, writeStored } from "../../../shared/storage";
import { forgetRunVariables } from "../../../shared/statsRunVariables";
import { chosenTest, INTENT_LABELS, isTestId, type TestId } from "./catalogue";
import { ChooserCard } from "../../../shared/testChooser/ChooserCard";
import { testPhrase } from "../../../shared/testChooser/chooser";
import { CATALOGUE, TESTS } from "./registry";
import { groupText, labelledGroups, labelledNotice, NOTICE_TESTS, type BatteryGroup } from "./labelledItems";
import { adjustedPs, stripEntries, type LoggedRun } from "./multipleTesting";
import { storedAsTextSentences, type ImportAlert } from "./storedAsText";
import type { PanelColumn, PanelContext } from "./panelKit";
import { changeCount, clearSessionLog, datasetVersion, rememberedTest, rememberTest, sessionLog, storedResult, subscribe } from "./statsSession";
import "./tests.css";

export const TEST_LABELS: Record<string, string> = {
  ttest: "T-test", group_ttest: "T-test (two groups)", anova: "ANOVA", rmanova: "Repeated-measures ANOVA", chi2: "Chi-square test",
  ancova: "ANCOVA", anova_factorial: "Factorial ANOVA", anova_blocked: "Blocked ANOVA", friedman: "Friedman test",
  games_howell: "Games-Howell post-hoc test", kruskal: "Kruskal-Wallis test", mannwhitney: "Mann-Whitney U test",
  mannwhitney_grouped: "Mann-Whitney U test (by group)", paired_ttest: "Paired t-test", pre_post_group: "Pre/post comparison by group",
  tukey: "Tukey post-hoc test", wilcoxon: "Wilcoxon signed-rank test", epi2x2: "2x2 epidemiology table",
};
export const testLabel = (t: string) => TEST_LABELS[t] ?? t;

/** A column as the descriptive summary reports it. */
export interface TabColumn {
  name: string;
  display_name?: string | null;
  dtype?: string | null;
  summarised_as?: string | null;
  derived?: boolean;
  unique?: number | null;
  count?: number | null;
  classification?: string | null;
  near_unique_integral?: boolean | null;
}

function panelColumns(columns: TabColumn[]): PanelColumn[] {
  const all = new Set(columns.map((c) => c.name));
  return columns
    .filter((c) => !c.derived && !(c.name.endsWith("_encoded") && all.has(c.name.slice(0, -"_encoded".length))))
    .map((c) => {
      const dtype = c.dtype;
      const kind: PanelColumn["kind"] = isBooleanType(dtype)
        ? "boolean"
        : c.summarised_as === "binary"
          ? "binary"
          : isNumericType(dtype)
            ? "numeric"
            : isTemporalType(dtype)
              ? "date"
              : "categorical";
      return { name: c.name, display: c.display_name || c.name, kind, unique: c.unique ?? null, count: c.count ?? null, role: c.classification ?? null, idLike: c.near_unique_integral === true };
    });
}

type Detection = NonNullable<ReplyOf<"get", "/design/detect">>["detections"][number];

/** The column a detection names: the grouping column of a long table. */
const columnOf = (d: Detection): string | null => (d.evidence.kind === "column" ? d.evidence.column : null);

const NO_BATTERIES: BatteryGroup[] = [];
const NO_RUNS: LoggedRun[] = [];
const NO_ALERTS: ImportAlert[] = [];
const NO_LEVELS: Record<string, { level?: string; source?: string }> = {};

/** Deletes logged runs one by one (and their run-variable records); the failure text, or null. */
async function deleteRuns(ids: string[], datasetId: string | null): Promise<string | null> {
  let failed = 0;
  for (const id of ids) {
    try {
      await api.delete("/stats/log/{run_id}", { params: { path: { run_id: id } } });
      if (datasetId) forgetRunVariables(datasetId, id);
    } catch {
      failed += 1;
    }
  }
  if (failed === 0) return null;
  return failed === ids.length ? "Could not clear this history. Try again in a moment." : `${failed} of ${ids.length} could not be cleared and are still shown.`;
}

function Strip({ dataset, datasetId, version, runs, onCleared }: { dataset: string; datasetId: string | null; version: string; runs: LoggedRun[]; onCleared: () => void }) {
  useSyncExternalStore(subscribe, changeCount);
  const entries = stripEntries(sessionLog(dataset), runs, version);
  const [list, setList] = useState(false);
  const [adjusted, setAdjusted] = useState(false);
  const [why, setWhy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const seenKey = `orven-seen:family-strip:${dataset}`;
  const [firstTime] = useState(() => readStored(seenKey) !== "1");
  const shown = entries.length >= 3;
  useEffect(() => {
    if (shown) writeStored(seenKey, "1");
  }, [shown, seenKey]);
  if (!shown) return null;
  const n = entries.length;
  const long = `You have run ${n} tests on this dataset. These results are not adjusted for each other, so looking at ${n} at once makes it more likely that one of them looks significant by chance. This count includes tests from earlier sessions.`;
  const adj = adjustedPs(entries);
  const clear = async () => {
    clearSessionLog(dataset);
    setFailure(await deleteRuns(entries.map((e) => e.runId).filter((id): id is string => Boolean(id)), datasetId));
    onCleared();
  };
  return (
    <section className="stats-strip" aria-label="Tests run on this dataset">
      <p>
        {firstTime ? long : `${n} tests run on this dataset, not adjusted for each other. `}
        {!firstTime && (
          <button type="button" className="link" onClick={() => setWhy((w) => !w)}>
            Why this matters
          </button>
        )}
      </p>
      {why && <p className="hint">{long}</p>}
      <SecondaryButton size="sm" onClick={() => setList((v) => !v)}>{list ? "Hide list" : "Show list"}</SecondaryButton>{" "}
      <SecondaryButton size="sm" onClick={() => { setAdjusted((v) => !v); setList(true); }}>{adjusted ? "Hide adjusted p-values" : "Show Benjamini-Hochberg adjusted p-values"}</SecondaryButton>{" "}
      <SecondaryButton size="sm" onClick={() => void clear()}>Clear this log</SecondaryButton>
      {failure && <p role="alert" className="warning">{failure}</p>}
      {list && (
        <>
          <table className="stats-table">
            <thead>
              <tr><th>Test</th><th>Variables</th><th>Raw p</th>{adjusted && <th>Adjusted p</th>}</tr>
            </thead>
            <tbody>
              {entries.map((e, i) => (
                <tr key={`${e.testType}-${i}`}>
                  <td>{testLabel(e.testType)}</td>
                  <td>{e.columns ? e.columns.join(", ") : "From an earlier session, column names not stored"}</td>
                  <td>{formatPBare(e.pValue) ?? "-"}</td>
                  {adjusted && <td>{formatPBare(adj[i]) ?? "-"}</td>}
                </tr>
              ))}
            </tbody>
          </table>
          <p className="hint">An adjusted p-value here depends on every test in this list, so it can change if you run another test and reopen this view. The raw result on each test&apos;s own panel above never changes.</p>
        </>
      )}
    </section>
  );
}

export function TestsTab({ dataset, datasetId, columns, initialTest, initialPrefill, onColumnsChanged }: { dataset: string; datasetId: string | null; columns: TabColumn[]; initialTest?: string | null; initialPrefill?: Record<string, unknown> | null; onColumnsChanged?: () => void }) {
  const [test, setTest] = useState(() => chosenTest(initialTest, rememberedTest(dataset)));
  const [prefill, setPrefill] = useState<{ test: string; values: Record<string, unknown> } | null>(initialTest && initialPrefill ? { test: initialTest, values: initialPrefill } : null);
  const [version, setVersion] = useState("");
  const [recommended, setRecommended] = useState<string | null>(null);
  const [applying, setApplying] = useState(false);
  const [applyError, setApplyError] = useState<string | null>(null);
  const [carriedError, setCarriedError] = useState<string | null>(null);
  const byName = { params: { query: { dataset_name: dataset } } };
  const byId = { params: { path: { dataset_id: datasetId ?? "" } }, enabled: !!datasetId };
  // The frame's reads fail silently to empty values: the panels work without them.
  // Without question groups or value labels there is simply no labelled-items notice.
  const batteries = useApiQuery("/column-batteries", { params: { query: { dataset_name: dataset, dataset_id: datasetId ?? undefined } } }).data?.groups ?? NO_BATTERIES;
  const labelled = useApiQuery("/schema/value-labels", byName).data;
  const valueLabels = useMemo(() => new Set(Object.keys(labelled ?? {})), [labelled]);
  const levelsRead = useApiQuery("/schema/measurement-levels", byName);
  const levels = levelsRead.data ?? NO_LEVELS;
  // No detections simply means no clustering steer.
  const detected = useApiQuery("/design/detect", byName);
  const detections = detected.data ?? null;
  const rereadLevels = levelsRead.reload;
  const rereadDesign = detected.reload;
  const reloadLevels = useCallback(() => {
    rereadLevels();
    rereadDesign();
  }, [rereadLevels, rereadDesign]);
  // Without the logged runs the strip counts this session's tests only.
  const logged = useApiQuery("/stats/log", { params: { query: { dataset_id: datasetId ?? "" } }, enabled: !!datasetId });
  const runs = logged.data?.runs ?? NO_RUNS;
  // Without the import record there is no stored-as-text notice.
  const imported = useApiQuery("/datasets/{dataset_id}/import-record", byId);
  const alerts = imported.data?.alerts ?? NO_ALERTS;
  // No agreement means no declared weight.
  const agreed = useApiQuery("/agreements/{dataset_id}", byId);
  const weight = agreed.data?.weight_column ?? null;
  const rereadRuns = logged.reload;
  const rereadAlerts = imported.reload;
  const rereadWeight = agreed.reload;
  const refreshRuns = useCallback(() => {
    rereadRuns();
    rereadAlerts();
    rereadWeight();
  }, [rereadRuns, rereadAlerts, rereadWeight]);
  const staleness = useDatasetStaleness(datasetId ? [datasetId] : [], { refetchOnFocus: true });
  const lastChange = datasetId ? (staleness[datasetId] ?? null) : null;
  useEffect(() => setVersion(datasetVersion(lastChange?.applied_at ?? null, weight)), [lastChange?.applied_at, weight]);
  useSyncExternalStore(subscribe, changeCount);
  const stored = storedResult(test, dataset);
  const cols = useMemo(() => panelColumns(columns), [columns]);
  const counting = (detections?.detections ?? []).filter((d) => {
    const c = detections?.confirmations?.[d.id];
    return c?.confirmed !== false && (c?.confirmed === true || d.confidence === "high");
  });
  const clustering = counting.find((d) => d.design === "clustering" && columnOf(d)) ?? null;
  const clusterColumn = clustering ? columnOf(clustering) : null;
  const repeated = counting.some((d) => d.design === "repeated_measures");
  const choose = (t: TestId, values?: Record<string, unknown>) => {
    setTest(t);
    rememberTest(dataset, t);
    setPrefill(values ? { test: t, values } : prefill?.test === t ? prefill : null);
  };
  const { Panel } = TESTS[test];
  const ctx: PanelContext = { dataset, datasetId, version, columns: cols, levels, prefill: prefill?.test === test ? prefill.values : null, switchTest: choose, weightColumn: weight, blocks: batteries, clusterColumn, refreshColumns: () => {
    onColumnsChanged?.();
    reloadLevels();
  } };
  const items = labelledGroups(batteries, cols.map((c) => ({ name: c.name, display: c.display, kind: c.kind })), levels, valueLabels);
  const itemsNotice = NOTICE_TESTS.has(test) ? labelledNotice(items) : null;
  const treatAsScales = async () => {
    setApplying(true);
    setApplyError(null);
    try {
      await api.post("/schema/measurement-levels/bulk", {
        body: { dataset_name: dataset, column_names: items.flatMap((g) => g.columns.map((c) => c.name)), level: "interval_ratio", dataset_id: datasetId },
      });
      reloadLevels();
    } catch {
      setApplyError("Could not change these levels. Please try again.");
    } finally {
      setApplying(false);
    }
  };
  const carried = runs.filter((r) => r.carried_from_refresh).map((r) => r.id);
  const clearCarried = async () => {
    setCarriedError(await deleteRuns(carried, datasetId));
    refreshRuns();
  };
  const confirmedCluster = clustering ? detections?.confirmations?.[clustering.id]?.confirmed === true : false;
  return (
    <div className="stats-tests">
      <p className="hint">Run a test and get more than a number. ORVEN checks the test&apos;s assumptions first and steers you to a better one if they don&apos;t hold.</p>
      <Strip dataset={dataset} datasetId={datasetId} version={version} runs={runs} onCleared={refreshRuns} />
      {carried.length > 0 && <CarriedFromRefreshNotice what="Some of this analysis history" dropLabel="Clear carried history" onDrop={() => void clearCarried()} />}
      {carriedError && <p role="alert" className="warning">{carriedError}</p>}
      {storedAsTextSentences(alerts, cols).map((sentence) => (
        <p key={sentence} className="hint stats-stored-as-text">
          {sentence.split("open Clean")[0]}open <Link to="/janitor">Clean</Link>{sentence.split("open Clean")[1]}
        </p>
      ))}
      <ChooserCard key={dataset} columns={cols} levels={levels} repeated={repeated} clustering={clusterColumn} onRun={(t, values) => { if (isTestId(t)) choose(t, values); }} onRecommend={setRecommended} />
      {clustering && test !== "mixed" && (
        <p className="warning">
          {confirmedCluster
            ? `You confirmed that these rows are grouped inside ${clusterColumn}. `
            : `The column ${clusterColumn} repeats across these rows, which may mean they are grouped. `}
          {clustering.evidence.kind === "column" ? `This table has only ${clustering.evidence.groups} distinct ${clusterColumn} values, about ${clustering.evidence.repeats} rows each. ` : ""}
          A test that ignores that will report a p-value that is too small.{" "}
          <button type="button" className="link" onClick={() => choose("mixed")}>Switch to the mixed model test</button>
        </p>
      )}
      {recommended && recommended !== test && <p className="hint">Not yet set by &quot;Help me pick&quot;: click Run above to switch this to {testPhrase(recommended)}.</p>}
      <label className="stats-field stats-picker">
        <span>Test</span>
        <select aria-label="Test" value={test} onChange={(e) => { if (isTestId(e.target.value)) choose(e.target.value); }}>
          {INTENT_LABELS.map(([intent, label]) => (
            <optgroup key={intent} label={label}>
              {CATALOGUE.filter((c) => c.intent === intent).map((c) => (
                <option key={c.value} value={c.value}>{c.label}</option>
              ))}
            </optgroup>
          ))}
        </select>
      </label>
      {itemsNotice && (
        <div className="stats-labelled warning">
          <p>{itemsNotice}</p>
          <ul>{items.map((g) => <li key={g.columns[0].name}>{groupText(g)}</li>)}</ul>
          <SecondaryButton size="sm" loading={applying} loadingText="Applying…" onClick={() => void treatAsScales()}>Treat as rating scales</SecondaryButton>
          {applyError && <p role="alert">{applyError}</p>}
        </div>
      )}
      {stored && !stored.error && <FreshnessNotice computedAt={new Date(stored.ts).toISOString()} lastChange={lastChange} />}
      <div aria-live="polite" className="stats-panel-region" key={`${test}-${dataset}`}>
        <Panel ctx={ctx} />
      </div>
    </div>
  );
}
