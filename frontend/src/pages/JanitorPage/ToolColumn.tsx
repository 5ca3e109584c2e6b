import type { DatasetFlagsState } from "../../shared/flags";
import { counted } from "./janitorRules";
import { DuplicatesTool, FillEmptyTool, PlaceholderTool, RenameTool } from "./tools/CellTools";
import { FindReplaceTool, MergeTool, SplitTool } from "./tools/ColumnTools";
import { ConsolidateTool, MissingCodesTool } from "./tools/CodeTools";
import { ConvertTool } from "./tools/ConvertTool";
import { DropColumnsTool, DropRowsTool, RemoveWhereTool } from "./tools/RowTools";
import { OPEN_CARD_EVENT } from "./tools/ToolCard";
import { issuesOf, type ToolContext } from "./tools/toolContext";

const openCard = (id: string) => window.dispatchEvent(new CustomEvent(OPEN_CARD_EVENT, { detail: id }));

/** The line of chips at the top of the tool column. */
function SummaryLine({ ctx, flags }: { ctx: ToolContext; flags: DatasetFlagsState }) {
  if (ctx.scan === null || flags.loading) return <p className="janitor-muted">Scanning for quality issues…</p>;
  const empty = issuesOf(ctx.scan, "empty_cells").length;
  const dups = issuesOf(ctx.scan, "duplicate_rows").reduce((s, i) => s + i.count, 0);
  const nulls = issuesOf(ctx.scan, "inconsistent_nulls").length;
  const outliers = issuesOf(ctx.scan, "outlier").length;
  const outside = issuesOf(ctx.scan, "value_outside_labels");
  const chips: Array<[string, string]> = [];
  if (empty) chips.push([`${counted(empty, "column")} ${empty === 1 ? "has" : "have"} empty cells`, "janitor-fill-card"]);
  if (dups) chips.push([`${counted(dups, "duplicate row")} detected`, "janitor-dup-card"]);
  if (nulls) chips.push([`Inconsistent nulls in ${counted(nulls, "column")}`, "janitor-std-card"]);
  if (outliers) chips.push([`Outliers in ${counted(outliers, "column")}`, "janitor-outlier-card"]);
  if (outside.length) chips.push([`${counted(outside.reduce((s, i) => s + i.count, 0), "value")} outside the answer choices in ${counted(outside.length, "column")}`, ""]);
  if (chips.length > 0) {
    return (
      <div className="janitor-summary">
        {chips.map(([text, card]) => (
          <button key={text} type="button" className="janitor-chip-button" onClick={() => card && openCard(card)}>
            {text}
          </button>
        ))}
      </div>
    );
  }
  const total = Object.values(flags.counts).reduce((s, n) => s + n, 0);
  const [head, sub] = flags.error && ctx.ds.id
    ? ["Could not check for flagged values", "The cleaning tools below still work."]
    : total === 0
      ? ["No issues found", "Your dataset looks clean. Use the tools below for manual cleaning."]
      : [`${counted(total, "flagged value")} found`, "Click a highlighted cell in the preview to review and fix it."];
  return (
    <div className="janitor-summary">
      <strong>{head}</strong> <span className="janitor-muted">{sub}</span>
    </div>
  );
}

/** "Quality Issues": the summary line and the in-place tools. */
export function ToolColumn({ ctx, flags }: { ctx: ToolContext; flags: DatasetFlagsState }) {
  return (
    <aside className="janitor-tools" aria-label="Quality Issues">
      <h2>Quality Issues</h2>
      <p className="janitor-muted">Missing values, type mismatches, and unusual values detected in your columns</p>
      <SummaryLine ctx={ctx} flags={flags} />
      <FillEmptyTool ctx={ctx} />
      <PlaceholderTool ctx={ctx} />
      <DuplicatesTool ctx={ctx} />
      <RenameTool ctx={ctx} />
      <DropColumnsTool ctx={ctx} />
      <DropRowsTool ctx={ctx} />
      <RemoveWhereTool ctx={ctx} />
      <SplitTool ctx={ctx} />
      <MergeTool ctx={ctx} />
      <FindReplaceTool ctx={ctx} />
      <ConvertTool ctx={ctx} />
      <ConsolidateTool ctx={ctx} />
      <MissingCodesTool ctx={ctx} />
    </aside>
  );
}
