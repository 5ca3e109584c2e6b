import { useEffect, useRef, useState } from "react";
import { api, describeError, invalidateProjectDatasets, type ReplyOf } from "../../../shared/api";
import { ImportAlertRow, type ImportAlertItem } from "../../../shared/importAlerts/ImportAlertRow";
import { datasetBody, datasetParams } from "../activeDataset";
import { plural } from "./CalculateTool";
import { PreviewTable, SummaryChoice, type SummaryColumn, type Table } from "./shapeParts";
import { ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";
import { cleanAction } from "./cleanTelemetry";

const SEPARATORS = /[\s_\-.:/]/;

/** Period labels from the value columns' labels: the common prefix and suffix cut back to
 * a separator and removed; used only when every label is non-empty and all differ. */
export function periodLabels(labels: string[]): string[] {
  if (labels.length < 2) return labels;
  let prefix = labels[0];
  for (const l of labels) while (!l.startsWith(prefix)) prefix = prefix.slice(0, -1);
  let cut = -1;
  for (let i = prefix.length - 1; i >= 0; i--)
    if (SEPARATORS.test(prefix[i])) {
      cut = i;
      break;
    }
  prefix = cut >= 0 ? prefix.slice(0, cut + 1) : "";
  let suffix = labels[0];
  for (const l of labels) while (!l.endsWith(suffix)) suffix = suffix.slice(1);
  let start = -1;
  for (let i = 0; i < suffix.length; i++)
    if (SEPARATORS.test(suffix[i])) {
      start = i;
      break;
    }
  suffix = start >= 0 ? suffix.slice(start) : "";
  const trimmed = labels.map((l) =>
    l
      .slice(prefix.length, l.length - suffix.length)
      .replace(/^[\s_\-.:/]+/, "")
      .replace(/[\s_\-.:/]+$/, ""),
  );
  return trimmed.every(Boolean) && new Set(trimmed).size === trimmed.length ? trimmed : labels;
}


/** The Rows to Columns check's answer. */
export type LongOffer = ReplyOf<"get", "/shape/long-format">;

type CheckState = { state: "idle" } | { state: "checking" } | { state: "found" | "none"; offer: LongOffer } | { state: "error" };

export function RowsToColumnsTool({ ctx, projectId }: { ctx: ToolContext; projectId: string | null }) {
  const [check, setCheck] = useState<CheckState>({ state: "idle" });
  // The card returns to idle when the dataset or its columns change; an answer that
  // arrives after such a change, or after a newer check, is ignored.
  const shape = `${ctx.ds.id ?? ""}\u0000${ctx.ds.name}\u0000${ctx.columns.join("\u0000")}`;
  const asked = useRef(0);
  useEffect(() => {
    asked.current += 1;
    setCheck({ state: "idle" });
  }, [shape]);
  const run = async () => {
    const n = ++asked.current;
    setCheck({ state: "checking" });
    let offer: LongOffer;
    try {
      offer = await api.get("/shape/long-format", { params: { query: datasetParams(ctx.ds) } });
    } catch {
      if (n === asked.current) setCheck({ state: "error" });
      return;
    }
    if (n !== asked.current) return;
    setCheck({ state: offer.detected ? "found" : "none", offer });
  };
  const offer = check.state === "found" || check.state === "none" ? check.offer : null;
  const alert: ImportAlertItem | null =
    check.state === "found" && offer ? { check: "LONG_FORMAT_ROWS", severity: "info", message: offer.message ?? "", index_cols: offer.index_cols, names_from: offer.names_from, values_from: offer.values_from } : null;
  return (
    <ToolCard
      id="janitor-long-card"
      title="Rows to Columns"
      description="One row per measurement (a student in each semester)? Turn it into one row per subject"
      help="Some files repeat an ID once per semester, visit or question. This checks whether this dataset looks like that and, if so, offers to spread the repeats into columns in a NEW dataset (every number column is spread, not just one). Make the labels in the repeating column consistent first, then check."
    >
      {!ctx.ds.id ? (
        <p className="janitor-error">Could not check this dataset right now. Reopen it from Files and try again.</p>
      ) : (
        <button type="button" className="btn" disabled={check.state === "checking"} onClick={() => void run()}>
          {check.state === "checking" ? " Checking the rows…" : check.state === "idle" ? "Check this dataset" : "Check again"}
        </button>
      )}
      {check.state === "error" && <p className="janitor-error">Could not check this dataset right now. Reopen it from Files and try again.</p>}
      {check.state === "none" && offer && (
        <p className="janitor-muted" data-testid="long-none">
          Nothing here looks like one row per measurement. {offer.looked_for} If the labels in the repeating column are inconsistent, make them consistent first (Consolidate Values).
        </p>
      )}
      {alert && offer && (
        <div data-testid="long-found">
          <p>{offer.message}</p>
          {offer.carried_columns.length > 0 && <p>Kept on every row (one value per subject): {offer.carried_columns.map(ctx.label).join(", ")}.</p>}
          {offer.dropped_columns.length > 0 && <p>Not carried over to the new dataset: {offer.dropped_columns.map(ctx.label).join(", ")}.</p>}
          <ul className="import-alerts">
            <ImportAlertRow alert={alert} ds={ctx.ds} label={ctx.label} onChanged={() => invalidateProjectDatasets(projectId)} />
          </ul>
        </div>
      )}
    </ToolCard>
  );
}

type WideSuggestion = NonNullable<ReplyOf<"get", "/shape/wide-format">["suggestion"]>;

export function WideToLongTool({ ctx, projectId }: { ctx: ToolContext; projectId: string | null }) {
  const [ids, setIds] = useState<string[]>([]);
  const [values, setValues] = useState<string[]>([]);
  const [measure, setMeasure] = useState("value");
  const [period, setPeriod] = useState("period");
  const [preview, setPreview] = useState<Table | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState("");
  const [checked, setChecked] = useState<"no" | "reading" | "yes">("no");
  const [suggestion, setSuggestion] = useState<WideSuggestion | null>(null);
  const [manual, setManual] = useState(false);
  const drop = () => (setPreview(null), setMessage(null));
  const toggle = (list: string[], set: (n: string[]) => void, c: string) => (set(list.includes(c) ? list.filter((x) => x !== c) : [...list, c]), drop());
  const useSuggestion = suggestion !== null && !manual;
  const body = () =>
    useSuggestion && suggestion
      ? datasetBody(ctx.ds, { id_columns: suggestion.id_columns, measures: suggestion.measures, periods: suggestion.periods, period_name: period.trim() || "period" })
      : datasetBody(ctx.ds, {
          id_columns: ids,
          value_columns: values,
          value_name: measure.trim() || "value",
          periods: periodLabels(values.map(ctx.label)),
          period_name: period.trim() || "period",
        });
  const readColumns = async () => {
    cleanAction("janitor.wide_to_long_check", "click");
    setChecked("reading");
    // A failed read offers the columns to choose by hand, as a dataset with no suggestion does.
    const s = await api
      .get("/shape/wide-format", { params: { query: datasetParams(ctx.ds) } })
      .then((r) => r.suggestion)
      .catch(() => null);
    setChecked("yes");
    setSuggestion(s);
    setManual(s === null);
    if (s) setPeriod(s.period_name || "period");
  };
  const ready = useSuggestion || (ids.length > 0 && values.length > 0);
  return (
    <ToolCard
      id="janitor-wide-card"
      title="Wide to long (one column per period)"
      description="One column per year, wave or grade? Turn it into one row per period"
      help="Some files spread a measurement across columns (2021, 2022, 2023, or gk, g1, g2). This lists the columns, suggests the per-period ones when it can see them, and shows a preview. Only your click on Create new dataset writes anything, and the result is a NEW dataset."
    >
      {checked !== "yes" ? (
        <button type="button" className="btn" disabled={checked === "reading"} onClick={() => void readColumns()}>
          {checked === "reading" ? " Reading the columns…" : "Choose period columns"}
        </button>
      ) : (
        <button type="button" className="btn link" onClick={() => (setChecked("no"), setSuggestion(null), setManual(false), setIds([]), setValues([]), drop())}>
          Start again
        </button>
      )}
      {checked === "yes" && useSuggestion && suggestion && (
        <div>
          <p>
            ORVEN found {suggestion.measures.length === 1 ? "one measure" : `${suggestion.measures.length} measures`} repeated across {suggestion.periods.length} periods. Rows will be kept per{" "}
            {suggestion.id_columns.map(ctx.label).join(" + ")}.
          </p>
          {suggestion.measures.map((m) => (
            <p key={m.measure} className="janitor-muted">
              {m.measure}: {m.columns.map(ctx.label).join(", ")}
            </p>
          ))}
          <button type="button" className="btn link" onClick={() => (setManual(true), drop())}>
            Choose the columns myself
          </button>
        </div>
      )}
      {checked === "yes" && !useSuggestion && (
        <>
          <p className="janitor-muted">Reshapes one measure at a time. For several measures per period, use the columns ORVEN suggests when it finds them.</p>
          <fieldset>
            <legend>Columns that identify each row</legend>
            <p className="janitor-muted">For example a student ID. These are repeated on every new row.</p>
            {ctx.columns.map((c) => (
              <label key={c}>
                <input type="checkbox" aria-label={`Identifier ${ctx.label(c)}`} disabled={values.includes(c)} checked={ids.includes(c)} onChange={() => toggle(ids, setIds, c)} /> {ctx.label(c)}
              </label>
            ))}
          </fieldset>
          <fieldset>
            <legend>Columns that hold one value per period</legend>
            <p className="janitor-muted">For example one column per year. Each becomes its own row.</p>
            {ctx.columns.map((c) => (
              <label key={c}>
                <input type="checkbox" aria-label={`Period column ${ctx.label(c)}`} disabled={ids.includes(c)} checked={values.includes(c)} onChange={() => toggle(values, setValues, c)} /> {ctx.label(c)}
              </label>
            ))}
          </fieldset>
          <input className="janitor-input" maxLength={60} aria-label="What do these values measure?" placeholder="What do these values measure?" value={measure} onChange={(e) => (setMeasure(e.target.value), drop())} />
        </>
      )}
      {checked === "yes" && (
        <>
          <input className="janitor-input" maxLength={60} aria-label="Name the new period column" placeholder="Name the new period column" value={period} onChange={(e) => (setPeriod(e.target.value), drop())} />
          <button
            type="button"
            className="btn"
            disabled={!ready || busy !== ""}
            onClick={async () => {
              setBusy("preview");
              cleanAction("janitor.wide_to_long_preview", "click");
              try {
                setPreview(await api.post("/shape/reshape-preview", { body: body() }));
              } catch (e) {
                setMessage(describeError(e, "Preview failed."));
              } finally {
                setBusy("");
              }
            }}
          >
            Preview
          </button>
        </>
      )}
      {preview && (
        <div>
          <p>The new dataset would have {preview.row_count.toLocaleString("en-US")} rows. First rows:</p>
          <PreviewTable table={preview} />
          <button
            type="button"
            className="btn primary"
            disabled={busy !== ""}
            onClick={async () => {
              setBusy("write");
              cleanAction("janitor.wide_to_long_apply", "click");
              let made: { name: string; row_count: number };
              try {
                made = useSuggestion ? await api.post("/shape/reshape-by-period", { body: body() }) : await api.post("/shape/reshape-wide-to-long", { body: body() });
              } catch (e) {
                return setMessage(describeError(e, "Reshape failed."));
              } finally {
                setBusy("");
              }
              invalidateProjectDatasets(projectId);
              setPreview(null);
              setMessage(`Created "${made.name}": ${made.row_count.toLocaleString("en-US")} rows. The original dataset was not changed.`);
            }}
          >
            Create new dataset
          </button>
        </div>
      )}
      {message && <p className="janitor-result">{message}</p>}
    </ToolCard>
  );
}


export function SummariseTool({ ctx, projectId }: { ctx: ToolContext; projectId: string | null }) {
  const [cols, setCols] = useState<SummaryColumn[] | null>(null);
  const [defaultName, setDefaultName] = useState("");
  const [keys, setKeys] = useState<string[]>([]);
  const [how, setHow] = useState<Record<string, string>>({});
  const [count, setCount] = useState(false);
  const [name, setName] = useState("");
  const [saves, setSaves] = useState(0);
  const [preview, setPreview] = useState<ReplyOf<"post", "/shape/summarise-preview"> | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const load = async () => {
    cleanAction("janitor.summarise_load", "click");
    try {
      const got = await api.get("/shape/summarise-columns", { params: { query: datasetParams(ctx.ds) } });
      setCols(got.columns);
      setDefaultName(got.default_name);
    } catch (e) {
      setMessage(describeError(e, "Could not read the columns."));
    }
  };
  const suggested = saves === 0 ? defaultName : `${defaultName} ${saves + 1}`;
  const body = () => datasetBody(ctx.ds, { keys, summaries: how, count_rows: count, new_name: name.trim() || suggested });
  const blankNote = (n: number) => (n > 0 ? ` ${plural(n, "row")} with a blank key were left out.` : "");
  return (
    <ToolCard
      id="janitor-summarise-card"
      title="Summarise rows per key"
      description="Several rows for each pot, patient or school? Turn it into one row per key"
      help="Pick the column that identifies each subject (the key). ORVEN writes one row per key to a NEW dataset, using the average for number columns and the first recorded value for the rest, and you can change that per column. Rows with a blank key are left out and counted."
    >
      {!cols ? (
        <button type="button" className="btn" onClick={() => void load()}>
          Choose the key
        </button>
      ) : (
        <div>
          <p>Key column(s), then how to summarise the others</p>
          <p className="janitor-muted">Tick the column that identifies each subject, for example a pot ID. Rows that share it become one row.</p>
          {cols.map((c) => (
            <div key={c.name}>
              <label>
                <input type="checkbox" aria-label={`Key ${ctx.label(c.name)}`} checked={keys.includes(c.name)} onChange={() => (setKeys(keys.includes(c.name) ? keys.filter((k) => k !== c.name) : [...keys, c.name]), setPreview(null))} />{" "}
                {ctx.label(c.name)}
              </label>{" "}
              {keys.includes(c.name) ? (
                <span className="janitor-muted">key</span>
              ) : (
                <SummaryChoice column={c} label={ctx.label(c.name)} value={how[c.name] ?? c.default} onChange={(v) => (setHow({ ...how, [c.name]: v }), setPreview(null))} />
              )}
            </div>
          ))}
          <label>
            <input type="checkbox" checked={count} onChange={(e) => (setCount(e.target.checked), setPreview(null))} /> Also count the rows for each key
          </label>
          <input className="janitor-input" aria-label="Name of the new dataset" placeholder={suggested} value={name} onChange={(e) => setName(e.target.value)} />
          <button
            type="button"
            className="btn"
            disabled={keys.length === 0}
            onClick={async () => {
              cleanAction("janitor.summarise_preview", "click");
              try {
                setPreview(await api.post("/shape/summarise-preview", { body: body() }));
              } catch (e) {
                setMessage(describeError(e, "Preview failed."));
              }
            }}
          >
            Preview
          </button>
        </div>
      )}
      {preview && (
        <div>
          <p>
            {preview.rows_in.toLocaleString("en-US")} rows become {preview.row_count.toLocaleString("en-US")} (one per key).{blankNote(preview.blank_key_rows)} First rows:
          </p>
          <PreviewTable table={preview} head={(c) => (c === "rows_per_key" ? "Rows per key" : ctx.label(c))} />
          <button
            type="button"
            className="btn primary"
            onClick={async () => {
              cleanAction("janitor.summarise_apply", "click");
              let got: ReplyOf<"post", "/shape/summarise-by-key">;
              try {
                got = await api.post("/shape/summarise-by-key", { body: body() });
              } catch (e) {
                return setMessage(describeError(e, "Summary failed."));
              }
              invalidateProjectDatasets(projectId);
              setPreview(null);
              setSaves(saves + 1);
              setName("");
              setMessage(`Created "${got.name}": ${got.row_count.toLocaleString("en-US")} rows.${blankNote(got.blank_key_rows)} The original dataset was not changed.`);
            }}
          >
            Create new dataset
          </button>
        </div>
      )}
      {message && <p className="janitor-result">{message}</p>}
    </ToolCard>
  );
}
