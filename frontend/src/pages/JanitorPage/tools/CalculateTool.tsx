import { useState } from "react";
import { api, asApiError, type ApiError } from "../../../shared/api";
import { datasetBody } from "../activeDataset";
import { OPEN_CARD_EVENT, ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";

export const CALCULATE_HELP =
  "Use this for arithmetic on existing columns. Type a formula such as 6 - liveblks and ORVEN calculates exactly that, with no AI involved (put names with spaces in backticks, like `Age at Visit`). IF(score > 3, \"high\", \"low\") makes a two-way rule, LOG(x) and LN(x) are both the natural log, and RANK(score), PERCENTRANK(score) (a percentile from 0 to 100, not 0 to 1) and ZSCORE(score) work out standing in the whole column, or within a group column you add as the second value, such as ZSCORE(score, class). Date columns have YEAR(d), MONTH(d), DAY(d), WEEKDAY(d) (Sunday is 1), DAYOFYEAR(d), HOUR(t), MINUTE(t), DATE(1985, 9, 1) and DATEDIF(start, end, \"Y\") for the complete years between two dates (\"M\" for months, \"D\" for days), such as DATEDIF(born, DATE(1985, 9, 1), \"Y\") for age on 1 September 1985. A year is complete on the same month and day, so a 29 February birthday turns a year older on 1 March in a common year. A month is complete when the end day of the month reaches the start day, so 31 January to 28 February is 0 months. An end date before the start gives a negative number, the time of day is ignored, and a blank date gives a blank. A column of text must be converted to a Date first. DATE(stamp) of a date-and-time column is its date with the time of day dropped. Text columns have UPPER(plot), LOWER(plot) and TRIM(plot), where TRIM removes only the spaces at the start and end, not the ones between words. They can be nested, as in UPPER(TRIM(plot)), and give text, so they cannot be used in arithmetic. Or describe it in words, such as 'weight in kilograms divided by height squared', and on-device AI writes a formula in the same syntax for you to check and edit. For several groups, use Recode into Groups.";

const FORMULA_HINT =
  "Write column names exactly as they appear. Put a name that has spaces, symbols or starts with a digit in backticks, like `Age at Visit` or `2024 score`.";
const WORDS_HINT = "Describe a calculation using number columns, such as add, subtract, multiply, divide or round.";

interface Preview {
  source: "typed_formula" | "plain_english";
  formula: string;
  formula_words: string;
  expression: string;
  input_columns: string[];
  input_columns_total: number;
  sample_rows: Array<{ inputs: Record<string, unknown>; output: unknown }>;
  sample_values: unknown[];
  sample_rows_note?: string;
  value_counts: Array<{ value: string | null; count: number }>;
  total_rows: number;
  constant_value: string | null;
  distinct_values?: number;
  non_finite_rows: number;
}

export const shown = (v: unknown) => (v === null || v === undefined ? "missing" : v === "" ? "(blank)" : String(v));

export const plural = (n: number, one: string, many = `${one}s`) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** The line of value counts under a preview: "Across all <total> rows: a 3 / b 2". */
export function valueCountsLine(total: number, counts: Preview["value_counts"]): string {
  return `Across all ${total.toLocaleString("en-US")} rows: ` + counts.map((c) => `${shown(c.value)} ${c.count.toLocaleString("en-US")}`).join(" / ");
}

/** Whether to warn that the new column holds one value only. */
export function constantWarning(p: Pick<Preview, "constant_value" | "distinct_values" | "total_rows" | "value_counts">): string | null {
  const single = p.distinct_values === 1 && p.total_rows > 1 ? p.value_counts[0]?.value ?? null : null;
  const value = p.constant_value ?? single;
  if (value === null && !(p.distinct_values === 1 && p.total_rows > 1)) return null;
  return `Every row is ${shown(value)}. If you expected a mix, check the formula before you confirm.`;
}

export function CalculateTool({ ctx }: { ctx: ToolContext }) {
  const [name, setName] = useState("");
  const [prompt, setPrompt] = useState("");
  const [loading, setLoading] = useState(false);
  const [writing, setWriting] = useState(false);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [result, setResult] = useState<{ applied: string; sample: unknown[] } | ApiError | null>(null);
  const change = (f: () => void) => {
    f();
    setPreview(null);
    setResult(null);
  };
  const runPreview = async () => {
    setLoading(true);
    try {
      const reply = await api.post("/janitor/derive-column", { body: datasetBody(ctx.ds, { new_col_name: name.trim(), user_prompt: prompt, preview: true }) });
      // A preview request is answered with the formula it read, never with a written step.
      setPreview("formula_words" in reply ? reply : null);
      setResult(null);
    } catch (e) {
      setPreview(null);
      setResult(asApiError(e));
    } finally {
      setLoading(false);
    }
  };
  const confirm = async () => {
    if (!preview) return;
    setWriting(true);
    let sample: unknown[];
    try {
      const reply = await api.post("/janitor/derive-column", { body: datasetBody(ctx.ds, { new_col_name: name.trim(), expression: preview.expression }) });
      sample = "sample_values" in reply && Array.isArray(reply.sample_values) ? reply.sample_values : [];
    } catch (e) {
      setResult(asApiError(e));
      return;
    } finally {
      setWriting(false);
    }
    setResult({ applied: `${name.trim() || "New column"} = ${preview.formula_words}`, sample });
    setPreview(null);
    ctx.reload();
  };
  const openRecode = () => window.dispatchEvent(new CustomEvent(OPEN_CARD_EVENT, { detail: "janitor-recode-card" }));
  const label = name.trim() || "New column";
  const warning = preview ? constantWarning(preview) : null;
  return (
    <ToolCard id="janitor-derive-card" title="Calculate a column" description="Add a column worked out from your other columns, such as a ratio or a difference" help={CALCULATE_HELP}>
      <input className="janitor-input" aria-label="New column name" placeholder="New column name" value={name} onChange={(e) => change(() => setName(e.target.value))} />
      <textarea
        className="janitor-input"
        rows={2}
        aria-label="Describe the calculation, for example arithmetic or an IF"
        placeholder='For example 6 - liveblks, IF(score > 50, "high", "low"), or Divide revenue by users'
        value={prompt}
        onChange={(e) => change(() => setPrompt(e.target.value))}
      />
      <button type="button" className="btn link" onClick={openRecode}>
        Need groups or a yes/no flag instead? Use Recode into Groups
      </button>
      <div className="janitor-apply">
        <button type="button" className="btn" disabled={loading || !name.trim() || !prompt.trim()} onClick={() => void runPreview()}>
          {loading ? "Working it out…" : "Preview Column"}
        </button>
      </div>
      {preview && (
        <div className="janitor-preview" data-testid="derive-preview">
          <p className="janitor-muted">
            {preview.source === "plain_english"
              ? "Written from your words by on-device AI, then calculated by ORVEN from the formula below: check it"
              : "Calculated exactly as you typed it"}
          </p>
          <p>
            <strong>{label}</strong> = {preview.formula_words}
          </p>
          <p className="janitor-muted">Recorded as {preview.expression}</p>
          <button
            type="button"
            className="btn link"
            onClick={() => {
              setPrompt(preview.formula);
              setPreview(null);
            }}
          >
            Edit this formula
          </button>
          {preview.sample_rows.length > 0 ? (
            <table className="janitor-table" aria-label="First rows of the calculation">
              <caption>First rows of the calculation</caption>
              <thead>
                <tr>
                  {preview.input_columns.map((c) => (
                    <th key={c}>{ctx.label(c)}</th>
                  ))}
                  <th>{name.trim() || "Result"}</th>
                </tr>
              </thead>
              <tbody>
                {preview.sample_rows.map((r, i) => (
                  <tr key={i}>
                    {preview.input_columns.map((c) => (
                      <td key={c}>{shown(r.inputs[c])}</td>
                    ))}
                    <td>{shown(r.output)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <p>Sample: {preview.sample_values.map(shown).join(", ")}</p>
          )}
          {preview.input_columns_total > preview.input_columns.length && (
            <p className="janitor-muted">and {preview.input_columns_total - preview.input_columns.length} more input columns not shown</p>
          )}
          {preview.sample_rows_note && <p className="janitor-muted">{preview.sample_rows_note}</p>}
          <p>{valueCountsLine(preview.total_rows, preview.value_counts)}</p>
          {warning && (
            <p role="alert" className="janitor-warning">
              {warning}
            </p>
          )}
          {preview.non_finite_rows > 0 && (
            <p className="janitor-warning">
              {plural(preview.non_finite_rows, "row")} {preview.non_finite_rows === 1 ? "has" : "have"} no finite answer (for example a division by zero) and will be left missing.
            </p>
          )}
          <button type="button" className="btn primary" disabled={writing} onClick={() => void confirm()}>
            {writing ? "Applying…" : "Confirm"}
          </button>
        </div>
      )}
      {result && !(result instanceof Error) && (
        <div className="janitor-result">
          <p>{result.applied}</p>
          <p>Sample: {result.sample.map(shown).join(", ")}</p>
          <p className="janitor-resolved">Applied ✓</p>
        </div>
      )}
      {result instanceof Error && (
        <div role="alert" className="janitor-error">
          <p>{result.message}</p>
          {result.code?.startsWith("formula_") && <p>{FORMULA_HINT}</p>}
          {(result.code === "refused_expression" || result.code === "formula_not_understood") && (
            <p>
              {WORDS_HINT}{" "}
              <button type="button" className="btn link" onClick={openRecode}>
                Use Recode into Groups
              </button>
            </p>
          )}
        </div>
      )}
    </ToolCard>
  );
}
