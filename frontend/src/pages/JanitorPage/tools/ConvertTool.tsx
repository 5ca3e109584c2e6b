import { useCallback, useEffect, useRef, useState } from "react";
import { api, errorText, type ReplyOf } from "../../../shared/api";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import { datasetBody } from "../activeDataset";
import { counted } from "../janitorRules";
import { ColumnSelect } from "./ColumnChecks";
import { ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";
import { isWholeType, kindOfType } from "../../../shared/columns/dtypes";

export const CONVERT_EVENT = "orven:convert-column";
export const TYPE_LABELS: Array<[string, string]> = [
  ["Text", "String"],
  ["Whole number", "Int64"],
  ["Decimal", "Float64"],
  ["Yes / No", "Boolean"],
  ["Date", "Date"],
];
const targetOf = (label: string) => TYPE_LABELS.find(([l]) => l === label)?.[1] ?? "String";
/** The type label of a stored type name, for the picker's brackets. */
export function typeLabel(dtype: string | undefined): string {
  const target = TYPE_LABELS.find(([, t]) => t === dtype);
  if (target) return target[0];
  const kind = kindOfType(dtype);
  if (kind === "boolean") return "Yes / No";
  if (kind === "date" || kind === "datetime" || kind === "time") return "Date";
  if (kind === "number") return isWholeType(dtype) ? "Whole number" : "Decimal";
  return "Text";
}

/** What converting a column would lose, as the backend previews it. */
export type CastPreview = ReplyOf<"post", "/janitor/cast-column/preview">;
type CastReply = ReplyOf<"post", "/janitor/cast-column">;
/** A reading of a date column the user picks from when the backend will not guess one. */
type DateCandidate = Extract<CastReply, { ambiguous: true }>["candidates"][number];
/** A conversion that was applied. */
type CastDone = Extract<CastReply, { converted: string[] }>;

/** Whether a cast preview needs the loss dialog before converting. */
export function needsLossDialog(p: Partial<Pick<CastPreview, "nulls_introduced" | "ambiguous_count" | "currencies" | "odd_spacing_count" | "boolean_mapping">>): boolean {
  return (p.nulls_introduced ?? 0) > 0 || (p.ambiguous_count ?? 0) > 0 || (p.currencies?.length ?? 0) >= 2 || (p.odd_spacing_count ?? 0) > 0 || !!p.boolean_mapping;
}

const DATE_REASONS: Record<string, string> = {
  same_value_multi_read: "This column's dates could mean two different things, and ORVEN will not guess. Pick the reading that matches your data below, using how it reads your own values.",
  unreadable_values: "Every date in this column reads in one format, but some values are not valid dates. They are listed below. Converting will leave them blank; nothing is changed until you choose.",
  calendar_offset: "These years are three digits, which is how the Republic of China (Minguo) calendar writes them. ORVEN will not assume that: the year 112 reads as 2023 only if you pick it below. Check the dates it produces from your own values before choosing.",
  century: "These years have two digits, so the century is not known. ORVEN will not guess one: Oct-91 is October 1991 under 19xx and October 2091 under 20xx. Pick the one that matches your data, using the dates it produces from your own values below. Each month is read as the 1st.",
  mixed_formats: "This column mixes more than one date format across its rows. ORVEN reads every row written in a clear format. The format you pick decides how dates like 03/04/2026 are read; rows ORVEN cannot read become blank. Check each format’s coverage before choosing.",
};

/** "matches p% of this column": unread values round down and never reach 100. */
export function coveragePercent(coverage: number, unread: number): number {
  if (unread > 0) return Math.min(99, Math.floor(coverage * 100));
  return Math.round(coverage * 100);
}

export function ConvertTool({ ctx }: { ctx: ToolContext }) {
  const f = ctx.forms.cast;
  const [loss, setLoss] = useState<CastPreview | null>(null);
  const [dates, setDates] = useState<{ candidates: DateCandidate[]; reason: string } | null>(null);
  const [dateBusy, setDateBusy] = useState(false);
  const [dateError, setDateError] = useState<string | null>(null);
  const [decimalCols, setDecimalCols] = useState<string[]>([]);
  const [openSignal, setOpenSignal] = useState(0);
  const setForm = ctx.setForm;

  const loadDecimal = useCallback(() => {
    api.post("/janitor/decimal-comma-columns", { body: datasetBody(ctx.ds) })
      .then((r) => setDecimalCols((r.columns ?? []).map((c) => c.column)))
      .catch(() => setDecimalCols([]));
  }, [ctx.ds]);
  const colsKey = ctx.columns.join("\u0000");
  useEffect(() => loadDecimal(), [loadDecimal, colsKey]);

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    const onConvert = (e: Event) => {
      const d = (e as CustomEvent).detail as { column?: string; dtype?: string } | null;
      if (!d) return;
      setForm("cast", { col: d.column ?? "", dtype: d.dtype && TYPE_LABELS.some(([l]) => l === d.dtype) ? d.dtype : typeLabel(d.dtype) });
      setOpenSignal((s) => s + 1);
      setTimeout(() => document.getElementById("janitor-cast-card")?.scrollIntoView({ behavior: "smooth", block: "start" }), 150);
    };
    window.addEventListener(CONVERT_EVENT, onConvert);
    return () => {
      mounted.current = false;
      window.removeEventListener(CONVERT_EVENT, onConvert);
    };
  }, [setForm]);

  const target = targetOf(f.dtype);
  const decimalChoice = (f.dtype === "Decimal" || f.dtype === "Whole number") && f.decimalComma;
  const base = { column_name: f.col, target_dtype: target, ...(decimalChoice ? { decimal_comma: true } : {}) };

  const convertAnyway = (expandK: boolean) => {
    setLoss(null);
    void ctx.run("cast", async () => {
      const body = { column_name: f.col, target_dtype: target, ...(decimalChoice ? { decimal_comma: true } : {}), blank_unreadable: true, confirm_ambiguous: true, ...(expandK ? { expand_k: true } : {}) };
      if (await ctx.apply("/janitor/cast-column", body)) ctx.resetForm("cast");
    });
  };

  const dateToast = (r: CastDone) => {
    let text = "Converted to date";
    const n = r.nulls_introduced;
    if (n > 0) text += ` (${n} value(s) did not match)`;
    const ph = r.placeholders_emptied ?? 0;
    if (ph > 0) text += `. ${counted(ph, "placeholder cell")} such as 'N/A' ${ph === 1 ? "is" : "are"} now empty`;
    if (r.month_year) text += ". These values had a month and year only, so each date is the 1st of its month";
    if (r.encoding_notice) text += `. ${r.encoding_notice}`;
    ctx.toastInfo(text, "success");
  };

  const convertDate = async (extra: Record<string, unknown> = {}) => {
    const r = await api.post("/janitor/cast-column", { body: datasetBody(ctx.ds, { column_name: f.col, target_dtype: "Date", ...extra }) });
    if (r.no_change) {
      ctx.toastInfo("Already a date column");
      return;
    }
    if ("candidates" in r) {
      setDates({ candidates: r.candidates, reason: r.reason });
      return;
    }
    setDates(null);
    dateToast(r);
    ctx.resetForm("cast");
    ctx.reload();
  };

  const onApply = () =>
    void ctx.run("cast", async () => {
      if (target === "Date") {
        try {
          await convertDate();
        } catch (e) {
          ctx.toastError(`Error: ${errorText(e)}`);
        }
        return;
      }
      let p: CastPreview;
      try {
        p = await api.post("/janitor/cast-column/preview", { body: datasetBody(ctx.ds, base) });
      } catch (e) {
        ctx.toastError(`Error: ${errorText(e) || "backend unavailable"}`);
        return;
      }
      if (needsLossDialog(p)) {
        setLoss(p);
        return;
      }
      if (await ctx.apply("/janitor/cast-column", base)) ctx.resetForm("cast");
    });

  const chooseDate = async (c: DateCandidate) => {
    setDateBusy(true);
    setDateError(null);
    try {
      await convertDate({ date_format: c.format, date_kind: c.kind, ...(c.unread_count > 0 ? { blank_unreadable: true } : {}) });
    } catch (e) {
      setDateError(errorText(e) || "Backend unavailable");
    } finally {
      setDateBusy(false);
    }
  };

  const firstK = loss?.k_suffix_examples?.[0];
  return (
    <ToolCard
      id="janitor-cast-card"
      title="Convert a Column"
      description="Change a column's type (e.g. text → numbers, text → date)"
      help="Use this when numbers or dates were imported as plain text: converting them lets you do maths, sorting, and charts correctly. Converting to Date works even on formats ORVEN didn't type automatically at import. It will ask you to confirm if the format is ambiguous (for example 03/04/2026)."
      busy={ctx.busy.has("cast")}
      disabledReason={f.col ? null : "Select a column to convert."}
      onApply={onApply}
      openSignal={openSignal}
    >
      {decimalCols.length > 0 && (
        <div className="janitor-note">
          {decimalCols.length === 1 ? "1 column is" : `${decimalCols.length} columns are`} written with a decimal comma: {decimalCols.slice(0, 4).map(ctx.label).join(", ")}
          {decimalCols.length > 4 ? ` and ${decimalCols.length - 4} more` : ""}{" "}
          <button
            type="button"
            className="btn secondary"
            disabled={ctx.busy.has("decimal_comma")}
            onClick={() =>
              void ctx.run("decimal_comma", async () => {
                if (await ctx.apply("/janitor/cast-decimal-comma", {})) loadDecimal();
              })
            }
          >
            {decimalCols.length === 1 ? "Convert 1 column to numbers" : `Convert all ${decimalCols.length} to numbers`}
          </button>
        </div>
      )}
      <ColumnSelect aria="Column to convert" columns={ctx.columns} value={f.col} onChange={(c) => ctx.setForm("cast", { col: c })} label={ctx.label} placeholder="Select column…" suffix={(c) => `(${typeLabel(ctx.dtypes[c])})`} />
      <label className="janitor-field">
        New data type{" "}
        <select aria-label="New data type" value={f.dtype} onChange={(e) => ctx.setForm("cast", { dtype: e.target.value })}>
          {TYPE_LABELS.map(([l]) => (
            <option key={l}>{l}</option>
          ))}
        </select>
      </label>
      {(f.dtype === "Decimal" || f.dtype === "Whole number") && (
        <label className="janitor-check">
          <input type="checkbox" checked={f.decimalComma} onChange={(e) => ctx.setForm("cast", { decimalComma: e.target.checked })} /> Read a comma as the decimal point (114,9 becomes 114.9). A value written with a point, like 103.7, is kept as it is.
        </label>
      )}
      {loss && (
        <ModalShell
          title={`Convert '${ctx.label(f.col)}' to ${f.dtype}?`}
          onClose={() => setLoss(null)}
          testId="cast-loss-dialog"
          footer={
            <>
              <button type="button" className="btn" onClick={() => setLoss(null)}>
                Cancel
              </button>
              {(loss.k_suffix_count ?? 0) > 0 && (
                <button type="button" className="btn secondary" onClick={() => convertAnyway(true)}>
                  {firstK ? `Expand ${firstK.from} to ${firstK.to}` : "Expand 2.4k to 2400"}
                </button>
              )}
              <button type="button" className="btn danger" onClick={() => convertAnyway(false)}>
                Convert anyway
              </button>
            </>
          }
        >
          <p>
            {(loss.nulls_introduced ?? 0) > 0
              ? `${loss.nulls_introduced} of ${counted(loss.total_values ?? 0, "value")} cannot be read as ${f.dtype} and will become empty. `
              : ""}
            Nothing has changed yet. You can undo the conversion afterwards.
          </p>
          {loss.boolean_mapping && (
            <p>
              True becomes 1 ({counted(loss.boolean_mapping.true_count, "value")}), False becomes 0 ({counted(loss.boolean_mapping.false_count, "value")}). Empty cells stay empty ({loss.boolean_mapping.null_count}).
            </p>
          )}
          {(loss.ambiguous_count ?? 0) > 0 && (
            <p>
              {counted(loss.ambiguous_count ?? 0, "value")} could be a thousands group or a decimal. They will be read with the comma as the decimal point. {(loss.ambiguous_examples ?? []).join(", ")}
            </p>
          )}
          {(loss.k_suffix_count ?? 0) > 0 && (
            <p>
              {counted(loss.k_suffix_count ?? 0, "value")} {loss.k_suffix_count === 1 ? "ends" : "end"} in 'k' (thousands shorthand). You can read them as thousands instead of emptying them.{" "}
              {(loss.k_suffix_examples ?? []).map((k) => `${k.from} becomes ${k.to}`).join(", ")}
            </p>
          )}
          {(loss.currencies?.length ?? 0) >= 2 && (
            <p>
              This column mixes more than one currency ({loss.currencies.join(", ")}). Converting keeps only the numbers, so amounts in different currencies will sit side by side with no unit.
            </p>
          )}
          {(loss.odd_spacing_count ?? 0) > 0 && (
            <p>
              {counted(loss.odd_spacing_count ?? 0, "value")} {loss.odd_spacing_count === 1 ? "has" : "have"} spaces inside the number and will be joined into one number (for example, "12 34" becomes 1234). {(loss.odd_spacing_examples ?? []).join(", ")}
            </p>
          )}
          {(loss.examples?.length ?? 0) > 0 && (
            <>
              <p>Examples that will become empty</p>
              <ul>
                {loss.examples.map((x, i) => (
                  <li key={i}>{x === "" ? "(blank)" : x}</li>
                ))}
              </ul>
            </>
          )}
        </ModalShell>
      )}
      {dates && (
        <ModalShell title={`Convert '${ctx.label(f.col)}' to Date`} dismissable={!dateBusy} onClose={() => !dateBusy && setDates(null)} testId="cast-date-dialog">
          <p>{DATE_REASONS[dates.reason] ?? DATE_REASONS.same_value_multi_read}</p>
          {dates.candidates.map((c) => {
            const pairs = c.preview.slice(0, 5);
            const more = c.unread_count > c.unread_examples.length;
            return (
              <div key={`${c.format}-${c.kind}`} className="janitor-date-candidate">
                <strong>{c.label}</strong> <span>matches {coveragePercent(c.coverage, c.unread_count)}% of this column</span>
                <ul>
                  {pairs.map((p, i) => (
                    <li key={i}>
                      {p.raw} → {p.parsed ?? "unreadable"}
                    </li>
                  ))}
                </ul>
                {c.unread_count > 0 && (
                  <p>
                    {c.unread_count === 1 ? "1 value cannot" : `${c.unread_count} values cannot`} be read as a date and would become blank: {c.unread_examples.map((x) => `'${x}'`).join(", ")}
                    {more ? ", and more" : ""}.
                  </p>
                )}
                <button type="button" className="btn primary" disabled={dateBusy} onClick={() => void chooseDate(c)}>
                  {c.unread_count > 0 ? `Blank those ${c.unread_count} and convert` : "Use this format"}
                </button>
              </div>
            );
          })}
          {dateError && <p className="janitor-note">{dateError}</p>}
        </ModalShell>
      )}
    </ToolCard>
  );
}
