import { useEffect, useRef, useState } from "react";
import { api, ApiError } from "../../../shared/api";

import { isVarcharType } from "../../../shared/columns/dtypes";
import { counted, type Forms } from "../janitorRules";
import { ColumnChecks, ColumnSelect } from "./ColumnChecks";
import { ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";

export function SplitTool({ ctx }: { ctx: ToolContext }) {
  const f = ctx.forms.split;
  const text = ctx.columns.filter((c) => isVarcharType(ctx.dtypes[c]));
  const names = f.newCols.split(",").map((s) => s.trim()).filter(Boolean);
  const reason = !f.col ? "Select a column to split." : f.delim === "" ? "Enter a separator to split on." : names.length === 0 ? "Enter at least one new column name." : null;
  return (
    <ToolCard
      id="janitor-split-card"
      title="Split Column"
      description="Split one text column into several"
      help="Use this when one column packs several things together (like 'Smith, John' or 'Nashville TN') and you want each piece in its own column."
      busy={ctx.busy.has("split")}
      disabledReason={reason}
      onApply={() =>
        void ctx.run("split", async () => {
          if (await ctx.apply("/janitor/split-column", { column_name: f.col, delimiter: f.delim, new_col_names: names })) ctx.resetForm("split");
        })
      }
    >
      {text.length === 0 ? (
        <p className="janitor-muted">This dataset has no text columns to split.</p>
      ) : (
        <ColumnSelect aria="Column to split" columns={text} value={f.col} onChange={(c) => ctx.setForm("split", { col: c })} label={ctx.label} placeholder="Select a text column…" />
      )}
      <input className="janitor-input" aria-label="Separator" placeholder="Separator (e.g. comma or space)" value={f.delim} onChange={(e) => ctx.setForm("split", { delim: e.target.value })} />
      <input className="janitor-input" aria-label="New column names" placeholder="New column names (comma-separated)" value={f.newCols} onChange={(e) => ctx.setForm("split", { newCols: e.target.value })} />
    </ToolCard>
  );
}

export function MergeTool({ ctx }: { ctx: ToolContext }) {
  const f = ctx.forms.merge;
  const reason = f.cols.length < 2 ? "Pick at least 2 columns to merge." : f.name.trim() === "" ? "Enter a name for the new column." : null;
  return (
    <ToolCard
      id="janitor-merge-card"
      title="Merge Columns"
      description="Combine two or more columns into one"
      help="Use this to join related columns into one, like combining 'First name' and 'Last name' into a single 'Full name'."
      busy={ctx.busy.has("merge")}
      disabledReason={reason}
      onApply={() =>
        void ctx.run("merge", async () => {
          if (await ctx.apply("/janitor/merge-columns", { column_names: f.cols, separator: f.sep, new_col_name: f.name.trim() })) ctx.resetForm("merge");
        })
      }
    >
      <ColumnChecks name="Columns to merge" columns={ctx.columns} selected={f.cols} onChange={(next) => ctx.setForm("merge", { cols: next })} label={ctx.label} />
      <input className="janitor-input" aria-label="Separator" placeholder="Separator (e.g. space or comma)" value={f.sep} onChange={(e) => ctx.setForm("merge", { sep: e.target.value })} />
      <input className="janitor-input" aria-label="New column name" placeholder="New column name" value={f.name} onChange={(e) => ctx.setForm("merge", { name: e.target.value })} />
    </ToolCard>
  );
}

/** How many cells a find and replace would change in the sheet `id`. */
async function countChanges(id: string, f: Pick<Forms["fr"], "col" | "find" | "replace" | "mode" | "matchCase">): Promise<number> {
  const reply = await api.post("/sheets/{dataset_id}/find-replace-preview", {
    params: { path: { dataset_id: id } },
    body: { col: f.col, find: f.find, replace: f.replace, match_case: f.matchCase, whole_cell: f.mode === "whole_cell" },
  });
  return Number(reply?.count ?? 0);
}

export function FindReplaceTool({ ctx }: { ctx: ToolContext }) {
  const f = ctx.forms.fr;
  const text = ctx.columns.filter((c) => isVarcharType(ctx.dtypes[c]));
  const pickable = text.length > 0 ? text : ctx.columns;
  const [count, setCount] = useState<{ state: "idle" | "checking" | "done" | "failed"; n?: number; error?: string }>({ state: "idle" });
  const latest = useRef(0);
  const id = ctx.ds.id;
  const countNow = () => (id ? countChanges(id, f) : Promise.resolve(null));
  const { col, find, replace, mode, matchCase } = f;
  useEffect(() => {
    if (!col || find === "" || !id) {
      setCount({ state: "idle" });
      return;
    }
    const mine = ++latest.current;
    setCount({ state: "checking" });
    const t = setTimeout(() => {
      countChanges(id, { col, find, replace, mode, matchCase })
        .then((n) => mine === latest.current && setCount({ state: "done", n }))
        .catch((e) => mine === latest.current && setCount({ state: "failed", error: e instanceof ApiError && e.detail !== undefined ? e.message : "Could not check how many cells would change." }));
    }, 300);
    return () => clearTimeout(t);
  }, [col, find, replace, mode, matchCase, id]);
  const reason = !id ? "Open a project dataset to use Find & Replace" : null;
  return (
    <ToolCard
      id="janitor-fr-card"
      title="Find & Replace"
      description="Swap one value for another in a column, matching the whole cell or any text inside it"
      help="Use this to fix a value that's written inconsistently, for example changing every 'USA' to 'United States' in a country column. 'Whole cell' only matches a cell that is exactly the value you typed; 'Contains' also matches it as part of a longer cell, for example 'SD' inside 'Arlington SD'."
      busy={ctx.busy.has("fr")}
      disabledReason={reason}
      onApply={() =>
        void ctx.run("fr", async () => {
          if (!f.col || f.find === "") {
            ctx.toastError("Pick a column and a value to find");
            return;
          }
          try {
            const n = await countNow();
            if (n === 0) {
              ctx.toastInfo(`No matching values found in ${ctx.label(f.col)}`);
              return;
            }
          } catch {
            /* a failed count does not stop the step */
          }
          const op = { op: "find_replace", col: f.col, find: f.find, replace: f.replace, match_case: f.matchCase, whole_cell: f.mode === "whole_cell" };
          if (await ctx.apply("/sheets/{dataset_id}/ops", { ops: [op] })) ctx.resetForm("fr");
        })
      }
    >
      <ColumnSelect aria="Find in column" columns={pickable} value={f.col} onChange={(c) => ctx.setForm("fr", { col: c })} label={ctx.label} placeholder="Select a column…" />
      <input className="janitor-input" aria-label="Find this value" placeholder="Find this value" value={f.find} onChange={(e) => ctx.setForm("fr", { find: e.target.value })} />
      <input className="janitor-input" aria-label="Replace it with" placeholder="Replace it with" value={f.replace} onChange={(e) => ctx.setForm("fr", { replace: e.target.value })} />
      <select aria-label="Match" value={f.mode} onChange={(e) => ctx.setForm("fr", { mode: e.target.value as "whole_cell" | "contains" })}>
        <option value="whole_cell">Match: whole cell</option>
        <option value="contains">Match: contains</option>
      </select>
      <label className="janitor-check">
        <input type="checkbox" checked={f.matchCase} onChange={(e) => ctx.setForm("fr", { matchCase: e.target.checked })} /> Match case (so "sd" does not find "SD")
      </label>
      {count.state === "checking" && <p className="janitor-muted">Checking how many cells will change…</p>}
      {count.state === "done" && <p>Will change {counted(count.n ?? 0, "cell")}.</p>}
      {count.state === "failed" && <p className="janitor-note">{count.error}</p>}
    </ToolCard>
  );
}

export { ConvertTool } from "./ConvertTool";
