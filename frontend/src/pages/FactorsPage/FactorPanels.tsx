import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { labelOrValue, type LabelMap } from "../../shared/format/valueLabels";
import { useNavigate } from "react-router";
import { api, ApiError, describeError, queryClient, useApiQuery } from "../../shared/api";
import { PrimaryButton, SecondaryButton } from "../../shared/components/Buttons";
import { OutcomeQualityNotice, OutcomeRecheckNotice, RowNumberNotice } from "./ColumnNotices";
import { askChatWhatDrives } from "../../shared/columns/notices";
import { InsightSuppressionNote } from "./InsightSuppressionNote";
import { setPendingAction } from "../../shared/pendingAction";
import { bandTone, qualityOf } from "../../shared/predict/outcomeQuality";
import { compareNumberOptions, groupValueText, type NumberOption } from "./compareOptions";
import { ProgressBar } from "./ProgressBar";
import {
  amountText,
  clampRow,
  factLines,
  groupOptionLabel,
  groupSuppression,
  isNotable,
  modelQualityLines,
  notReadyText,
  predictionText,
  rejectionReason,
  scoreText,
  subgroupLeftOutLines,
  type Attribution,
  type AttributionStatus,
  type CompareReply,
  type SubFactor,
  type SubReply,
} from "./factorTexts";

const errText = (e: unknown, fallback: string, other: string) => (e instanceof ApiError ? e.message || fallback : describeError(e, other));

// -- model boxes ------------------------------------------------------------------------

export function ModelBoxes({ dataset, outcome }: { dataset: string; outcome: string }) {
  const navigate = useNavigate();
  const importance = useApiQuery("/automl/deep/feature-importance", { params: { query: { dataset_name: dataset, target_column: outcome } } }).data ?? null;
  const models = useApiQuery("/sandbox/model-meta", { params: { query: { dataset_name: dataset } } }).data?.models ?? [];
  const modelPath = models.find((m) => m.target_column === outcome && m.model_path)?.model_path ?? null;
  const sequential = importance?.sequential_index_features ?? [];
  const features = (importance?.features ?? []).filter((f) => !sequential.includes(f.name)).slice(0, 8);
  const largest = Math.max(...features.map((f) => Math.abs(f.importance)), 0);
  const withheld = (importance?.suppression?.withheld_count ?? 0) > 0;
  return (
    <div className="model-boxes">
      {(features.length > 0 || withheld) && (
        <section className="box">
          <h3>
            What the prediction model considers important <span className="tag">Deep Analysis</span>
          </h3>
          <p>
            Model-based importance for {outcome} (the trained model{scoreText(importance?.cv_metric, importance?.cv_score)}): distinct from the correlation ranking below.
          </p>
          {features.map((f) => (
            <div key={f.name} className="importance-row">
              <span>{f.name}</span>
              <div className="bar" style={{ width: `${Math.max(2, largest ? (Math.abs(f.importance) / largest) * 100 : 0)}%` }} />
              <span>{f.importance.toFixed(3)}</span>
            </div>
          ))}
          <InsightSuppressionNote suppression={importance?.suppression} />
          <RowNumberNotice labels={sequential} />
          <OutcomeRecheckNotice notes={importance?.leakage_notes ?? []} checked={importance?.leakage_checked ?? false} />
          <OutcomeQualityNotice quality={importance?.quality} />
        </section>
      )}
      <p className="notice ask-in-chat">
        Chat answers the same question in words, with a different measure and its own caveats.{" "}
        <button
          type="button"
          className="link-button"
          onClick={() => {
            askChatWhatDrives(outcome);
            navigate("/chat");
          }}
        >
          Ask ORVEN in Chat what drives it
        </button>
      </p>
      {modelPath && (
        <p className="notice">
          A trained model for this outcome exists. Its importance ranking is a different kind of answer from the correlations below and can differ.{" "}
          <button type="button" className="link-button" onClick={() => navigate("/sandbox", { state: { tab: "models", modelPath } })}>
            Open its report
          </button>
        </p>
      )}
    </div>
  );
}

// -- subgroups --------------------------------------------------------------------------

// The route answers the subgroup shape when asked with an outcome, the split shape without;
// the panel reads what either may carry.
interface GroupColumns {
  // A matrix question's items come without the count of groups large enough.
  eligible?: { name: string; display_name?: string; n_groups: number; n_groups_above_floor?: number }[];
  rejected?: { name: string; reason: string }[];
  max_groups?: number;
  min_group_n?: number;
}

const r2 = (v: number | null | undefined) => (typeof v === "number" ? v.toFixed(2) : "-");

export function SubgroupsPanel({
  dataset,
  outcome,
  method,
  alpha,
  label = (c) => c,
  valueLabels = {},
}: {
  dataset: string;
  outcome: string;
  method: string;
  alpha: number;
  label?: (column: string) => string;
  /** The dataset's value labels by column: group values are named by them. */
  valueLabels?: Record<string, LabelMap>;
}) {
  const [group, setGroup] = useState("");
  const [busy, setBusy] = useState(false);
  const [reply, setReply] = useState<SubReply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [showRest, setShowRest] = useState(false);
  const grouping = useApiQuery("/factors/group-columns", { params: { query: { dataset_name: dataset, target_column: outcome } } });
  const columns: GroupColumns | null = grouping.error ? {} : (grouping.data ?? null);
  if (!columns) return null;
  const eligible = columns.eligible ?? [];
  const maxGroups = columns.max_groups;
  const byReason = new Map<string, string[]>();
  for (const r of columns.rejected ?? []) byReason.set(r.reason, [...(byReason.get(r.reason) ?? []), r.name]);
  const rejection = byReason.size
    ? `Not offered as a grouping variable: ${[...byReason.entries()].map(([reason, names]) => `${names.join(", ")} (${rejectionReason(reason, maxGroups)})`).join("; ")}.`
    : null;
  const compare = async () => {
    setBusy(true);
    setError(null);
    setReply(null);
    try {
      const found = await api.post("/factors/subgroups", {
        body: { dataset_name: dataset, target_column: outcome, group_column: group, method: ["pearson", "spearman", "kendall"].includes(method) ? method : "pearson", alpha },
      });
      setReply(found ?? null);
    } catch (e) {
      setError(errText(e, "Subgroup analysis failed. Try again in a moment.", "Something went wrong comparing groups."));
    } finally {
      setBusy(false);
    }
  };
  const factors = reply?.factors ?? [];
  const notable = factors.filter(isNotable);
  const rest = factors.filter((f) => !isNotable(f));
  const reversed = factors.filter((f) => f.sign_reversal?.reversed).length;
  const gl = reply?.group_column ?? group;
  const groupName = (value: unknown) => labelOrValue(value, valueLabels[gl]);
  return (
    <section className="subgroups box">
      <h3>Does this differ by</h3>
      {!eligible.length ? (
        <p className="muted">No variable in this dataset can define subgroups because a grouping variable needs between 2 and {maxGroups ?? 12} distinct values.</p>
      ) : (
        <div className="toolbar">
          <select aria-label="Grouping variable" value={group} onChange={(e) => setGroup(e.target.value)}>
            <option value="">Select a variable…</option>
            {eligible.map((e) => (
              <option key={e.name} value={e.name}>
                {groupOptionLabel(e)}
              </option>
            ))}
          </select>
          <PrimaryButton disabled={!group || busy} onClick={() => void compare()}>
            {busy ? "Comparing…" : "Compare groups"}
          </PrimaryButton>
        </div>
      )}
      {rejection && <p className="muted">{rejection}</p>}
      <ProgressBar running={busy} label="Comparing groups…" slowLabel="Still comparing groups: more groups and larger tables take longer…" />
      {error && <p className="error-text">{error}</p>}
      {reply && (
        <div className="subgroup-result">
          {reversed > 0 && (
            <p className="notice warning">
              {reversed === 1 ? "One factor changes direction" : `${reversed} factors change direction`} when you split by {gl}. The whole-dataset ranking reports the opposite sign to every
              group in it: read the group figures, not the pooled one.
            </p>
          )}
          {reply.note === "not_enough_rankable_groups" && (
            <p className="muted">
              Fewer than two groups have at least {reply.floor?.min_group_n} rows, so there is nothing to compare. {reply.floor?.message}
            </p>
          )}
          {factors.length > 0 && !notable.length && (
            <p className="muted">
              None of the {factors.length} factor{factors.length === 1 ? "" : "s"} examined differ across {gl} groups.
            </p>
          )}
          {notable.length > 0 && <h4>By {gl}</h4>}
          {notable.map((f) => (
            <SubFactorCard key={f.name} f={f} group={label(gl)} label={label} groupName={groupName} notable />
          ))}
          {rest.length > 0 && (
            <button type="button" className="link-button" onClick={() => setShowRest(!showRest)}>
              {showRest ? "Hide the rest" : restToggle(rest, gl)}
            </button>
          )}
          {showRest && rest.map((f) => <SubFactorCard key={f.name} f={f} group={label(gl)} label={label} groupName={groupName} notable={false} />)}
          {reply.search_space && (
            <p className="muted">
              Examined {reply.search_space.n_group_values} group(s) of {gl}: {reply.search_space.n_groups_ranked} ranked, {reply.search_space.n_groups_refused} too small: across{" "}
              {reply.search_space.n_factors} factor(s): {reply.search_space.n_correlation_tests} correlation tests and {reply.search_space.n_heterogeneity_tests} difference tests. All p-values
              are Benjamini-Hochberg adjusted within their own family at alpha {reply.search_space.alpha}.
            </p>
          )}
          {(reply.groups ?? []).some((g) => !g.ranked) && (
            <p className="muted">
              Not ranked:{" "}
              {(reply.groups ?? [])
                .filter((g) => !g.ranked)
                .map((g) => `${groupName(g.value)} (n=${g.n ?? "withheld"})`)
                .join(", ")}
              . {reply.floor?.message}
            </p>
          )}
          {reply.floor?.suppression && (
            <p className="muted">
              {reply.floor.suppression.message} Group sizes below {reply.floor.suppression.threshold} are withheld under this dataset's agreement. Primary suppression only: a withheld value can be
              derived from the other groups shown and the total.
            </p>
          )}
          {(reply.n_rows_ungrouped ?? 0) > 0 && (
            <p className="muted">
              {reply.n_rows_ungrouped} row{reply.n_rows_ungrouped === 1 ? "" : "s"} have no {gl} value and are excluded.
            </p>
          )}
          {Object.keys(reply.indicator_families ?? {}).length > 0 && (
            <p className="muted">
              {Object.entries(reply.indicator_families ?? {})
                .map(([fam, cols]) => `${fam} (${cols.length} options)`)
                .join(", ")}{" "}
              are sibling options of the same question, listed above as separate factors.
            </p>
          )}
          {reply.interpretation && <p>{reply.interpretation}</p>}
          {subgroupLeftOutLines(reply, label).map((l) => (
            <p key={l.key} className="muted">
              {l.text}
            </p>
          ))}
        </div>
      )}
    </section>
  );
}

function restToggle(rest: SubFactor[], group: string): string {
  const categories = rest.filter((f) => f.measure).length;
  const features = rest.length - categories;
  const catText = `${categories} category column${categories === 1 ? "" : "s"}, described by strength only`;
  if (!features) return `${catText}: show them`;
  const head = `${features} feature${features === 1 ? " shows" : "s show"} no detectable difference across ${group} groups`;
  return categories ? `${head} (and ${catText}): show them` : `${head}: show them`;
}

function SubFactorCard({ f, group, notable, label, groupName }: { f: SubFactor; group: string; notable: boolean; label: (column: string) => string; groupName: (value: unknown) => string }) {
  const eta = f.measure ? "eta " : "";
  const rev = f.sign_reversal;
  const het = f.heterogeneity;
  return (
    <div className="sub-factor">
      <strong>{label(f.name)}</strong> whole dataset {eta}
      {r2(f.pooled_corr)}
      {f.pooled_vs_within?.within_corr != null && ` · within groups ${r2(f.pooled_vs_within.within_corr)}`}
      {f.leakage_restates && <span className="tag">May restate the outcome</span>}
      {rev?.reversed && (
        <p>
          Direction reverses: the whole-dataset figure is {rev.pooled_direction}, yet all {rev.n_groups_opposite} groups point the other way
          {rev.confirmed ? "" : " (no single group is statistically significant on its own)"}.
        </p>
      )}
      {!rev?.reversed && f.pooled_vs_within?.diverges && (
        <p>The whole-dataset figure sits outside the range for the within-group figure, so it partly reflects differences between {group} groups rather than the relationship itself.</p>
      )}
      {het?.significant && (
        <p>
          The groups differ from each other more than sampling noise explains ({Math.round((het.i_squared ?? 0) * 100)}% of the spread unexplained).{" "}
          <span className="muted">
            Q = {(het.q ?? 0).toFixed(1)}, adjusted p = {(het.p_adjusted ?? 0).toExponential(1)}.
          </span>
        </p>
      )}
      {f.pooled_leakage_note && <p className="note">{f.pooled_leakage_note}</p>}
      {[f.int_code_note, f.measure_note, f.level_note].filter(Boolean).map((t) => (
        <p key={t as string} className="note">
          {t}
        </p>
      ))}
      {!f.measure && !notable && <p className="muted">No difference detected across groups.</p>}
      <ul className="per-group">
        {(f.per_group ?? []).map((g) => (
          <li key={String(g.value)}>
            {groupName(g.value)}: {eta}
            {r2(g.corr)} {g.n == null ? "(n withheld)" : `(n=${g.n})`}
          </li>
        ))}
      </ul>
    </div>
  );
}

// -- model attribution --------------------------------------------------------------------

const UNAVAILABLE: AttributionStatus = { ready: false, reason: "unavailable" };

export function AttributionPanel({ dataset, outcome }: { dataset: string; outcome: string }) {
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const [row, setRow] = useState(1);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<Attribution | null>(null);
  const [error, setError] = useState<string | null>(null);
  const ready = useApiQuery("/factors/attribution/status", { params: { query: { dataset_name: dataset, target_column: outcome } }, enabled: open });
  // The reply declares its message as any value; the page shows it as text.
  const status: AttributionStatus | null = ready.error ? UNAVAILABLE : ready.data === undefined ? null : (ready.data ?? UNAVAILABLE);
  const rowCount = status?.row_count ?? 1;
  const clamp = (n: number) => clampRow(n, rowCount);
  const explain = async () => {
    setBusy(true);
    setError(null);
    setResult(null);
    try {
      const found: Attribution = await api.post("/factors/attribution/row", { body: { dataset_name: dataset, target_column: outcome, row_index: clamp(row) - 1 } });
      setResult(found ?? null);
    } catch (e) {
      if (e instanceof ApiError && e.status === 403 && e.message) setError(e.message);
      else setError(errText(e, "That row could not be explained. Try again in a moment.", "Something went wrong explaining this row."));
    } finally {
      setBusy(false);
    }
  };
  const buildModel = () => {
    setPendingAction("predict", { target: outcome });
    navigate("/sandbox", { state: { tab: "predict" } });
  };
  return (
    <section className="attribution box">
      <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        Advanced: what drove one row? <span className="tag">Model attribution</span>
      </button>
      {open && (
        <>
          <p>
            A different question from the ranking above. That ranking measures association across every row and uses no model. This asks a model ORVEN trained on your data what moved its own
            prediction of {outcome} for one row you pick. The two are never combined into one ranking.
          </p>
          {!status && <p className="muted">Checking for a model...</p>}
          {status && !status.ready && <NotReady status={status} outcome={outcome} onBuild={buildModel} />}
          {status?.ready && <ModelQualityBox status={status} />}
          {status?.ready && (
            <div className="row-picker">
              <label>
                Row{" "}
                <input
                  type="number"
                  min={1}
                  max={rowCount}
                  value={row}
                  onChange={(e) => setRow(clamp(Number(e.target.value)))}
                  onKeyDown={(e) => e.key === "Enter" && void explain()}
                />{" "}
                of {rowCount}
              </label>
              <SecondaryButton disabled={row <= 1} onClick={() => setRow(clamp(row - 1))}>
                Previous
              </SecondaryButton>
              <SecondaryButton disabled={row >= rowCount} onClick={() => setRow(clamp(row + 1))}>
                Next
              </SecondaryButton>
              <PrimaryButton disabled={busy} onClick={() => void explain()}>
                {busy ? "Working…" : "Explain this row"}
              </PrimaryButton>
            </div>
          )}
          {error && <p className="status-line">{error}</p>}
          {result && <AttributionResult result={result} outcome={outcome} />}
        </>
      )}
    </section>
  );
}

function ModelQualityBox({ status }: { status: AttributionStatus }) {
  const q = qualityOf(status.quality);
  const band = bandTone(q.band, q.metric, q.score);
  return (
    <div className="model-quality box">
      {modelQualityLines(status).map((l) => (
        <p key={l.text} className={l.tone === "amber" ? "tone-warning" : l.tone === "band" ? `tone-${band}` : undefined}>
          {l.text}
        </p>
      ))}
    </div>
  );
}

function NotReady({ status, outcome, onBuild }: { status: AttributionStatus; outcome: string; onBuild: () => void }) {
  const t = notReadyText(status.reason, outcome, status.model_target_column, status.message);
  return (
    <div className="empty-state">
      <h4>{t.title}</h4>
      <p>{t.sub}</p>
      {t.button && <PrimaryButton onClick={onBuild}>{t.button}</PrimaryButton>}
    </div>
  );
}

function AttributionResult({ result, outcome }: { result: Attribution; outcome: string }) {
  const largest = Math.max(...result.attributions.map((a) => Math.abs(a.shap_value)), 0);
  const directionless = !!result.outcome_directionless;
  const left = result.n_features_total - result.attributions.length;
  return (
    <div className="attribution-result">
      <p>According to a model trained on your data, for row {result.row_index + 1}</p>
      {directionless ? (
        <p>
          {outcome} is a set of categories with no order, but this model was built on its codes as if they were a scale. Its numbers cannot be read as higher or lower, so the inputs below show
          only how much each one moved the model, not in which direction. Build the model again to get one that treats the categories as groups.
        </p>
      ) : (
        <p>
          This model predicts {outcome} = {predictionText(result)} for this row.{result.actual_value != null ? ` Your data records ${String(result.actual_value)}.` : ""}
        </p>
      )}
      <p>
        {directionless
          ? "These are the inputs that moved this model’s output most: largest movement first."
          : `Starting from this model’s average prediction of ${result.class_label ? `a ${Math.round(result.base_value * 100)}% chance of ${result.class_label}` : amountText(result.base_value)}, these are the inputs that moved it: largest movement first.`}
      </p>
      <ul>
        {result.attributions.map((a) => {
          const up = a.shap_value >= 0;
          const amount = Math.abs(a.shap_value).toFixed(3);
          const value = a.imputed ? `missing → ${String(a.value)}` : String(a.value);
          return (
            <li key={a.feature} aria-label={directionless ? `${a.feature} was ${a.imputed ? `missing (the variable's average ${String(a.value)} was used)` : String(a.value)}; it changed this model's output by ${amount}` : a.imputed ? `${a.feature} was missing, so this model used the variable's average ${String(a.value)}; that moved its prediction ${up ? "up" : "down"} by ${amount}` : `${a.feature} was ${String(a.value)}; that moved this model's prediction ${up ? "up" : "down"} by ${amount}`}>
              {a.feature}: {value} {directionless ? amount : `${up ? "+" : "−"}${amount} ${up ? "↑" : "↓"}`}
              <div className="bar" style={{ width: `${largest ? (Math.abs(a.shap_value) / largest) * 100 : 0}%` }} />
            </li>
          );
        })}
      </ul>
      {left > 0 && (
        <p className="muted">
          {result.attributions.length} of {result.n_features_total} inputs shown; the remaining {left} moved this model’s prediction less.
        </p>
      )}
      <div className="box">
        <h4>What this is, and what it is not</h4>
        <ul>
          <li>These numbers describe a model’s arithmetic: how far each input moved that model’s own prediction for this row, away from its average prediction. They are not a measurement of your data.</li>
          <li>They are not causes. Nothing here says that changing an input would change the real outcome: only that this model’s output would move.</li>
          <li>
            They are not comparable with the ranking above, and are deliberately not merged into it. That ranking measures association in your data; this explains one model’s output. Ranking them
            together would imply they measure the same thing.
          </li>
          <li>
            A different model trained on the same rows can attribute the same value differently. If this model is wrong, these numbers are confidently wrong in exactly the same way, which is why its
            held-out score is shown above rather than hidden behind a click.
          </li>
        </ul>
      </div>
    </div>
  );
}

// -- compare two groups --------------------------------------------------------------------

const cellText = (v: unknown) => (typeof v === "number" && !Number.isInteger(v) ? v.toFixed(2) : String(v ?? ""));

interface CompareVariables {
  groups: string[];
  numbers: NumberOption[];
  labels: Record<string, string>;
  valueLabels: Record<string, Record<string, string>>;
}
const NO_VARIABLES: CompareVariables = { groups: [], numbers: [], labels: {}, valueLabels: {} };

/** The grouping columns and the numbers two groups can be compared on, with their labels. */
async function readCompareVariables(dataset: string, signal: AbortSignal): Promise<CompareVariables> {
  const query = { dataset_name: dataset };
  // Mappings, levels and value labels only refine the lists: without them the plain columns stay.
  const [schema, cols, encodings, levels, valueLabels] = await Promise.all([
    api.get("/janitor/schema", { params: { query: { dataset } }, signal }),
    api.get("/janitor/columns", { params: { query }, signal }),
    api.get("/encodings", { params: { query }, signal }).catch(() => []),
    // Without levels every number counts as a quantity.
    api.get("/schema/measurement-levels", { params: { query }, signal }).catch(() => ({})),
    api.get("/schema/value-labels", { params: { query }, signal }).catch((): Record<string, Record<string, string>> => ({})),
  ]);
  const types = schema.columns ?? {};
  const derived = schema.derived ?? {};
  const meta = cols.columns ?? [];
  const labels: Record<string, string> = {};
  for (const c of meta) if (c.display_name?.trim()) labels[c.column_name] = c.display_name.trim();
  const groups = meta.filter((c) => !c.hidden && !derived[c.column_name] && c.classification !== "identifier").map((c) => c.column_name);
  const numbers = compareNumberOptions({ types, derived, encodings: Array.isArray(encodings) ? encodings : [], levels, label: (c) => labels[c] ?? c });
  return { groups, numbers, labels, valueLabels: valueLabels && typeof valueLabels === "object" ? valueLabels : {} };
}

export function CompareTwoGroups({ dataset, compact = false }: { dataset: string; compact?: boolean }) {
  const [open, setOpen] = useState(false);
  const [groupCol, setGroupCol] = useState("");
  const [numberCol, setNumberCol] = useState("");
  const [a, setA] = useState("");
  const [b, setB] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<CompareReply | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  // Read once the section opens, and kept while it closes and opens again.
  const listed = useQuery({ queryKey: ["compare-two-groups", dataset], queryFn: ({ signal }) => readCompareVariables(dataset, signal), enabled: open, staleTime: Infinity }, queryClient);
  const vars = listed.error ? NO_VARIABLES : (listed.data ?? null);
  const groupValues = useApiQuery("/compare/group-values", { params: { query: { dataset_name: dataset, group_column: groupCol, limit: 500 } }, enabled: !!groupCol });
  const values = groupCol && groupValues.data ? (groupValues.data.values ?? []).map((value, i) => ({ value, count: groupValues.data?.counts?.[i] ?? 0 })) : null;
  const valuesError = !!groupCol && !!groupValues.error;
  // Another grouping starts with no groups picked.
  useEffect(() => {
    setA("");
    setB("");
  }, [groupCol, dataset]);
  const compare = async () => {
    setBusy(true);
    setError(null);
    setResult(undefined);
    try {
      const found = await api.post("/compare/groups", {
        body: {
          dataset_name: dataset,
          group_column: groupCol,
          outcome_column: vars?.numbers.find((o) => o.value === numberCol)?.column ?? numberCol,
          group_a: a,
          group_b: b,
        },
      });
      setResult(found ?? null);
    } catch (e) {
      setError(errText(e, "Comparison failed. Try again in a moment.", "Something went wrong comparing these groups."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className={`compare-two box${compact ? " compact" : ""}`}>
      <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        Compare two groups
      </button>
      {open && (
        <>
          <p>Pick a variable, two of its real values, and a number to compare. This runs the same test and shows the same caveats as asking in chat, without needing to phrase it as a question.</p>
          {!vars && <p className="muted">Loading variables…</p>}
          {vars && (!vars.groups.length || !vars.numbers.some((o) => !o.refusal)) && <p className="muted">This dataset does not have enough variables to compare two groups on.</p>}
          {vars && vars.groups.length > 0 && vars.numbers.some((o) => !o.refusal) && (
            <div className="compare-form">
              <label>
                Compare by variable
                <select value={groupCol} onChange={(e) => setGroupCol(e.target.value)}>
                  <option value="">Select a variable…</option>
                  {vars.groups
                    .filter((g) => g !== numberCol)
                    .map((g) => (
                      <option key={g} value={g}>
                        {vars.labels[g] ?? g}
                      </option>
                    ))}
                </select>
              </label>
              <label>
                Compare which number
                <select value={numberCol} onChange={(e) => setNumberCol(e.target.value)}>
                  <option value="">Select a variable…</option>
                  {vars.numbers
                    .filter((n) => n.value !== groupCol && n.column !== groupCol)
                    .map((n) => (
                      <option key={n.value} value={n.value} disabled={!!n.refusal}>
                        {n.label}
                      </option>
                    ))}
                </select>
              </label>
              {groupCol && !values && !valuesError && <p className="muted">Loading values…</p>}
              {valuesError && <p className="error-text">Could not load values for this variable.</p>}
              {values && values.length >= 500 && <p className="muted">Showing the 500 most frequent values. Rarer values are not listed, so this variable may be a poor choice here.</p>}
              {values && values.length < 2 && <p className="muted">{vars.labels[groupCol] ?? groupCol} does not have two real values to compare.</p>}
              {values && values.length >= 2 && (
                <>
                  <label>
                    Group A
                    <select value={a} onChange={(e) => setA(e.target.value)}>
                      <option value="">Select a value…</option>
                      {values.map((v) => (
                        <option key={String(v.value)} value={String(v.value)}>{groupValueText(v.value, v.count, vars.valueLabels[groupCol])}</option>
                      ))}
                    </select>
                  </label>
                  <label>
                    Group B
                    <select value={b} onChange={(e) => setB(e.target.value)}>
                      <option value="">Select a value…</option>
                      {values
                        .filter((v) => String(v.value) !== a)
                        .map((v) => (
                          <option key={String(v.value)} value={String(v.value)}>{groupValueText(v.value, v.count, vars.valueLabels[groupCol])}</option>
                        ))}
                    </select>
                  </label>
                </>
              )}
              <PrimaryButton disabled={!groupCol || !numberCol || !a || !b || a === b || busy} onClick={() => void compare()}>
                {busy ? "Comparing…" : "Compare"}
              </PrimaryButton>
            </div>
          )}
          {error && <p className="error-text">{error}</p>}
          {result === null && <p className="muted">Not enough data to compare those two groups (too few rows, or every group was too small to show).</p>}
          {result && <CompareResult result={result} />}
        </>
      )}
    </section>
  );
}

function CompareResult({ result }: { result: NonNullable<CompareReply> }) {
  const table = result.table_data;
  const rows: Record<string, unknown>[] = Array.isArray(table) ? table : (table?.rows ?? []).map((r) => Object.fromEntries((table?.columns ?? []).map((c, i) => [c, r[i]])));
  const heads = rows.length ? Object.keys(rows[0]) : [];
  const lines = factLines(result.facts);
  return (
    <div className="compare-result">
      {result.answer && <p>{result.answer}</p>}
      {rows.length > 0 && (
        <table className="data-table">
          <thead>
            <tr>
              {heads.map((h) => (
                <th key={h}>{h}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i}>
                {heads.map((h) => (
                  <td key={h}>{cellText(r[h])}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {lines.length > 0 && (
        <ul className="facts">
          {lines.map((t) => (
            <li key={t}>{t}</li>
          ))}
        </ul>
      )}
      <InsightSuppressionNote suppression={groupSuppression(result.suppression)} />
    </div>
  );
}
