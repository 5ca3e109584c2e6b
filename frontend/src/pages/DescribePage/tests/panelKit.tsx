import { useEffect, useEffectEvent, useRef, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { ApiError, describeError, useApiQuery, type ReplyOf, type RouteOf } from "../../../shared/api";
import { request, type BodyOf } from "../../../shared/api/api";
import { AskAboutResult } from "../../../shared/askAbout";
import { PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import type { ApaTable } from "../../../shared/format/apaTable";
import { ApaPanel } from "../provenance/ApaPanel";
import { keepResult } from "../../../shared/results";
import { copyText } from "../../../shared/shell/clipboard";
import { formatCount, scopeText } from "../../../shared/stats/format";
import { recordRunVariables } from "../../../shared/statsRunVariables";
import { checkLines, type AssumptionCheck } from "./checks";
import type { BatteryGroup } from "./labelledItems";
import { logRun, restorableResult, storeResult } from "./statsSession";
import { isRecord, num, two } from "./panelNumbers";
import { defaultOutcome, smallGroupReason } from "./panelRules";

export type { PanelColumn } from "../../../shared/testChooser/ChooserCard";
import type { PanelColumn } from "../../../shared/testChooser/ChooserCard";
import type { TestId } from "./catalogue";

export interface PanelContext {
  dataset: string;
  datasetId: string | null;
  version: string;
  columns: PanelColumn[];
  levels: Record<string, { level?: string | null; source?: string | null }>;
  prefill: Record<string, unknown> | null;
  switchTest: (test: TestId, prefill?: Record<string, unknown>) => void;
  /** The dataset's declared survey weight, when its agreement names one. */
  weightColumn?: string | null;
  /** The dataset's question blocks, for panels that fill their items from one. */
  blocks?: BatteryGroup[];
  /** The column the rows look grouped by, when the design detection found one. */
  clusterColumn?: string | null;
  /** Reads the dataset's columns again, after a panel has added one. */
  refreshColumns?: () => void;
}

export type Reply = Record<string, unknown> & {
  p_value?: number | null;
  significant?: boolean;
  caveats?: string[];
  assumptions?: string[];
  checks?: AssumptionCheck[];
  /** The rows the test ran on, as every test's reply declares them. */
  scope?: ReplyOf<"post", "/stats/ttest">["scope"];
};

/** A route a test posts to. */
export type TestRoute = RouteOf<"post">;
/** What a test's route answers in `data`; for a union of routes, the union of their replies. */
export type TestReply<R extends TestRoute> = R extends TestRoute ? ReplyOf<"post", R> : never;
/** A test's body as its route declares it; the dataset is added by the kit. */
export type TestBody<R extends TestRoute> = R extends TestRoute ? BodyOf<"post", R> : never;

/**
 * Posts a test through the one door and resolves with the reply its route declares.
 * The dataset's name and id are added here, so a panel sends only the test's own fields.
 */
export async function postToTest<R extends TestRoute>(ctx: PanelContext, endpoint: R, body: TestBody<R>): Promise<TestReply<R>> {
  // The route picks the reply's type; `request` is the untyped form the typed door is built on.
  const data = await request("post", endpoint, { body: { dataset_name: ctx.dataset, dataset_id: ctx.datasetId, ...(body as object) } });
  return data as TestReply<R>;
}

export type GroupValues = ReplyOf<"get", "/compare/group-values">;

/** A column's values with their counts, for the panels that pick groups: null while read, "error" when the read failed. */
export function useGroupValues(ctx: PanelContext, column: string): GroupValues | null | "error" {
  const read = useApiQuery("/compare/group-values", {
    params: { query: { dataset_name: ctx.dataset, group_column: column, dataset_id: ctx.datasetId ?? undefined } },
    enabled: !!column,
  });
  if (!column) return null;
  return read.error ? "error" : (read.data ?? null);
}

/** The column name another page handed over under `key`, when it sent one. */
export function prefillName(ctx: Pick<PanelContext, "prefill">, key: string): string | undefined {
  const v = ctx.prefill?.[key];
  return typeof v === "string" ? v : undefined;
}

/** The column names another page handed over under `key`: its strings only. */
export function prefillNames(ctx: Pick<PanelContext, "prefill">, key: string): string[] {
  const v = ctx.prefill?.[key];
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

const levelOf = (ctx: PanelContext, name: string) => ctx.levels[name]?.level ?? null;

/** Numeric columns a test may use, and those hidden because their level says categories. */
export function numericRole(ctx: PanelContext): { offered: PanelColumn[]; hidden: PanelColumn[] } {
  const numeric = ctx.columns.filter((c) => c.kind === "numeric" || (c.kind === "binary" && c.unique !== null));
  const hidden = numeric.filter((c) => ["nominal", "identifier"].includes(levelOf(ctx, c.name) ?? ""));
  return { offered: numeric.filter((c) => !hidden.includes(c)), hidden };
}

/** A column of numbers that holds codes for categories: marked nominal by the user, or by value labels on every value. */
export function nominalCodes(ctx: PanelContext, c: PanelColumn): boolean {
  const info = ctx.levels[c.name];
  return c.kind === "numeric" && info?.level === "nominal" && (info.source === "user" || info.source === "labels");
}

/** Group columns: categories and yes/no columns, plus numbers that are codes for categories; at most 20 values. */
export function groupRole(ctx: PanelContext): PanelColumn[] {
  return ctx.columns.filter((c) => {
    const many = c.unique !== null && c.unique > 20;
    if (many) return false;
    if (c.kind === "categorical" || c.kind === "boolean" || c.kind === "binary") return true;
    return nominalCodes(ctx, c);
  });
}

/** Interval/ratio columns first, then the rest. */
export function scaleFirst(ctx: PanelContext, cols: PanelColumn[]): PanelColumn[] {
  const scale = cols.filter((c) => levelOf(ctx, c.name) === "interval_ratio");
  return [...scale, ...cols.filter((c) => !scale.includes(c))];
}

export function hiddenNotice(hidden: PanelColumn[], reason = "category codes, not measurements"): ReactNode {
  if (hidden.length === 0) return null;
  const names = hidden.slice(0, 6).map((c) => c.display).join(", ") + (hidden.length > 6 ? ` and ${hidden.length - 6} more` : "");
  const head = hidden.length === 1 ? `1 variable is hidden here (${names}) because it holds` : `${hidden.length} variables are hidden here (${names}) because they hold`;
  return (
    <p className="hint stats-hidden">
      {head} {reason}. You can change a variable&apos;s level on <Link to="/schema">Data details</Link>.
    </p>
  );
}

export function Requirement({ text, typeHelp = true }: { text: string; typeHelp?: boolean }) {
  return (
    <div className="stats-requirement">
      <p>{text}</p>
      {typeHelp && (
        <p>
          <Link to="/schema" state={{ tab: "columns" }} className="btn secondary size-sm">
            Set a variable&apos;s type in Data details
          </Link>{" "}
          On that page, click the note icon at the end of a variable&apos;s row, then set its Level.
        </p>
      )}
    </div>
  );
}

export function ColumnSelect({ label, value, onChange, columns, placeholder }: { label: string; value: string; onChange: (v: string) => void; columns: PanelColumn[]; placeholder?: string }) {
  return (
    <label className="stats-field">
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {placeholder !== undefined && <option value="">{placeholder}</option>}
        {columns.map((c) => (
          <option key={c.name} value={c.name}>
            {c.display}
          </option>
        ))}
      </select>
    </label>
  );
}

/**
 * The reply a run keeps: the declared reply of the routes the panel names, or the loose
 * record for a panel that has not named them.
 */
export type RunReply<R extends TestRoute> = [R] extends [never] ? Reply : TestReply<R>;
type RunRoute<R extends TestRoute> = [R] extends [never] ? TestRoute : R;

/** The second replies a panel keeps beside its result, each under a name, by the route that answers it. */
export type ExtraRoutes = Record<string, TestRoute>;
/**
 * What a run keeps beside its result: each named route's reply as the route declares it
 * (null when that request failed), and any value the panel works out itself.
 */
export type RunExtra<X extends ExtraRoutes> = Record<string, unknown> & { [K in keyof X]?: TestReply<X[K]> | null };

export interface RunState<P, R extends TestRoute = never, X extends ExtraRoutes = Record<never, TestRoute>> {
  params: P;
  setParams: (p: P | ((old: P) => P)) => void;
  status: "idle" | "loading";
  result: RunReply<R> | null;
  extra: RunExtra<X>;
  error: string | null;
  /** The named fields of the last refusal's `detail`, for panels that act on them. */
  errorDetail: Record<string, unknown> | null;
  postTest: <E extends RunRoute<R>>(
    endpoint: E,
    body: [R] extends [never] ? Record<string, unknown> : TestBody<E & TestRoute>,
    fallback: string,
    after?: (r: RunReply<R>) => Promise<RunExtra<X>> | RunExtra<X>,
    variables?: Record<string, unknown>,
  ) => Promise<void>;
}

/** Posts a test, stores the outcome in the result memory and the session log, and restores on return. */
export function useTestRun<P extends Record<string, unknown>, R extends TestRoute = never, X extends ExtraRoutes = Record<never, TestRoute>>(
  testType: string,
  ctx: PanelContext,
  defaults: () => P,
  /** The routes the panel posts to, so its result is read as they declare it. */
  _routes?: readonly R[],
  /** The routes of the replies the panel keeps beside its result, by the name it keeps each under. */
  _extras?: X,
): RunState<P, R, X> {
  const [params, setParams] = useState<P>(defaults);
  const [status, setStatus] = useState<"idle" | "loading">("idle");
  const [result, setResult] = useState<RunReply<R> | null>(null);
  const [extra, setExtra] = useState<RunExtra<X>>({});
  const [error, setError] = useState<string | null>(null);
  const [errorDetail, setErrorDetail] = useState<Record<string, unknown> | null>(null);
  const live = useRef(true);
  // Defaults are read afresh whenever the test, the dataset or its version changes; the
  // panel hands a new `defaults` closure on every render, which alone changes nothing.
  const freshDefaults = useEffectEvent(defaults);
  useEffect(() => {
    live.current = true;
    const stored = restorableResult(testType, ctx.dataset, ctx.version);
    if (stored) {
      setParams({ ...freshDefaults(), ...(stored.params as P) });
      const { result: r, ...rest } = stored.payload ?? { result: null };
      // A kept result and what was kept beside it came from the same routes, stored by this hook.
      setResult((r as RunReply<R> | undefined) ?? null);
      setExtra(rest as RunExtra<X>);
      setError(stored.error);
    } else {
      setParams(freshDefaults());
      setResult(null);
      setExtra({});
      setError(null);
    }
    return () => {
      live.current = false;
    };
  }, [testType, ctx.dataset, ctx.version]);

  const postTest: RunState<P, R, X>["postTest"] = async (endpoint, body, fallback, after, variables) => {
    setStatus("loading");
    setResult(null);
    setError(null);
    let reply: RunReply<R> | null = null;
    let failure: string | null = null;
    let failureDetail: Record<string, unknown> | null = null;
    try {
      // The panel's own routes checked its body where it called; here any of them passes through.
      reply = (await postToTest<TestRoute>(ctx, endpoint, body as never)) as RunReply<R>;
    } catch (e) {
      // A backend that did not answer is named as such; a refusal gives its own sentence.
      failure = describeError(e, fallback);
      failureDetail = e instanceof ApiError && e.status !== 0 && isRecord(e.detail) ? e.detail : null;
    }
    const more: RunExtra<X> = reply && after ? await after(reply) : {};
    const payload = reply ? { result: reply, ...more } : null;
    storeResult(testType, ctx.dataset, { params, payload, error: failure, version: ctx.version });
    if (reply) {
      logRun(ctx.dataset, testType, reply, variables ?? params, ctx.version);
      recordRunVariables(payload, testType, variables ?? params);
    }
    if (!live.current) return;
    setStatus("idle");
    setResult(reply);
    setExtra(more);
    setError(failure);
    setErrorDetail(failureDetail);
  };
  return { params, setParams, status, result, extra, error, errorDetail, postTest };
}

/** A follow-up's reply, or the sentence that says why there is none. */
export interface FollowUp<R extends TestRoute> {
  data: TestReply<R> | null;
  error: string | null;
}

/** A follow-up request (post-hoc, nonparametric switch) shown under the main result. */
export async function followUp<R extends TestRoute>(ctx: PanelContext, endpoint: R, body: TestBody<R>, fallback: string, testType: string, params: Record<string, unknown>): Promise<FollowUp<R>> {
  try {
    const data: TestReply<R> = await postToTest<R>(ctx, endpoint, body);
    recordRunVariables({ result: data }, testType, params);
    return { data, error: null };
  } catch (e) {
    return { data: null, error: describeError(e, fallback) };
  }
}

export function RunButton({ label, running, disabled, onClick, runningLabel = "Running…" }: { label: string; running: boolean; disabled: boolean; onClick: () => void; runningLabel?: string }) {
  return (
    <PrimaryButton loading={running} loadingText={runningLabel} disabled={disabled} onClick={onClick}>
      {label}
    </PrimaryButton>
  );
}

export function ErrorBanner({ error }: { error: string | null }) {
  return error ? (
    <p role="alert" className="banner error stats-error">
      {error}
    </p>
  ) : null;
}

function CopySentence({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1800);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <SecondaryButton size="sm" onClick={() => void copyText(text).then((ok) => setCopied(ok))}>
      {copied ? "Copied" : "Copy"}
    </SecondaryButton>
  );
}

/** The result anatomy every panel shares. */
export function ResultView({ reply, sentence, table, testName, welch, blockedReason, keep, assumptionsHeading = "What was checked", question, children }: {
  reply: Reply;
  sentence: string;
  table: ApaTable | null;
  testName: string;
  welch?: string | null;
  blockedReason?: string | null;
  /** The dataset the result is kept under in the Results document. */
  keep?: { dataset: string; datasetId: string | null };
  /** The heading over the reply's assumptions, where a test names them its own way. */
  assumptionsHeading?: string;
  /** The question for the assistant, where it reads differently from the sentence. */
  question?: string;
  children?: ReactNode;
}) {
  const scope = scopeText(reply.scope);
  const lines = checkLines(reply.checks, welch);
  return (
    <section className="stats-result" aria-label={`${testName} result`}>
      <p className="stats-sentence">
        <span>{sentence}</span> <CopySentence text={scope ? `${sentence} ${scope}` : sentence} />
      </p>
      {(reply.caveats ?? []).length > 0 && (
        <ul className="stats-caveats warning">
          {(reply.caveats ?? []).map((c) => (
            <li key={c}>{c}</li>
          ))}
        </ul>
      )}
      {children}
      {table && (
        <ApaPanel
          table={table}
          scopeNote={scope || null}
          blockedReason={blockedReason}
          onAddToResults={keep ? () => {
            const cell = (c: unknown) => (c === null || c === undefined || typeof c === "string" || typeof c === "number" || typeof c === "boolean" ? (c ?? null) : String(c));
            keepResult(
              { title: table.title ?? testName, citation: table.citation ?? "", columns: table.columns ?? [], rows: (table.rows ?? []).map((r) => r.map(cell)), note: table.note ?? "" },
              keep.dataset,
              keep.datasetId,
            );
            return true;
          } : undefined}
        />
      )}
      <AskAboutResult question={question ?? `Explain this ${testName} result: ${sentence}`} table={table} scope={reply.scope} />
      {lines.length > 0 && (
        <div className="stats-checks">
          <h4>Assumption checks</h4>
          <ul>
            {lines.map((l) => (
              <li key={l.text} className={l.failed ? "warning" : undefined}>
                {l.text}
              </li>
            ))}
          </ul>
        </div>
      )}
      {(reply.assumptions ?? []).length > 0 && (
        <div className="stats-assumptions">
          <h4>{assumptionsHeading}</h4>
          <ul>
            {(reply.assumptions ?? []).map((a) => (
              <li key={a}>{a}</li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

/** Degrees of freedom: whole numbers as they are, fractional ones (Welch) with two decimals. */
export const dfText = (x: unknown): string => formatCount(x) ?? "-";

// The panels take these with the rest of their kit.
export { defaultOutcome, isRecord, num, smallGroupReason, two };
