import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, errorText } from "../../shared/api";
import { FlaggedValuePopover, type DatasetFlagsState } from "../../shared/flags";
import { ContextMenu } from "../../shared/menu/ContextMenu";
import { copyActions } from "../../shared/menu/tableContextActions";
import { copyText, inRect, rectSize, useRangeSelection, type Cell } from "../../shared/selection";
import { booleanLabel, useValueLabels, valueLabel, type LabelMap } from "../../shared/format/valueLabels";
import type { DatasetRef } from "./activeDataset";
import { isNumberType, isPlaceholderCell, type ScanIssue } from "./janitorRules";
import type { PreviewWindow } from "./useJanitorData";

const HIGHLIGHTS: Array<{ mode: string; label: string; n?: number }> = [
  { mode: "min_max", label: "Min / Max" },
  { mode: "top_n", label: "Top 5", n: 5 },
  { mode: "bottom_n", label: "Bottom 5", n: 5 },
  { mode: "outliers", label: "All outliers" },
];

/** What a cell shows: "empty", a yes/no label, or a coded value's label with its code as the tooltip. */
/** A column's distribution as a row of small bars. */
function MiniHistogram({ bars }: { bars: number[] }) {
  const top = Math.max(...bars, 0);
  if (bars.length === 0 || top <= 0) return null;
  return (
    <span className="janitor-hist" aria-hidden>
      {bars.map((b, i) => (
        <span key={i} style={{ height: `${Math.max(1, Math.round((b / top) * 14))}px` }} />
      ))}
    </span>
  );
}

export function cellDisplay(v: unknown, booleans: Record<string, unknown> | null, labels: LabelMap | undefined): { text: string; title?: string } {
  if (v === null || v === undefined || v === "") return { text: "empty" };
  if (typeof v === "boolean") {
    const b = booleans && typeof booleans[String(v)] === "string" ? (booleans[String(v)] as string) : booleanLabel(v, labels);
    if (b) return { text: b };
  }
  const label = valueLabel(v, labels);
  if (label !== null) return { text: label, title: `${label} (code ${String(v)})` };
  return { text: String(v) };
}

/** The editable preview: scan colours, highlights, flagged cells and a range selection. */
export function PreviewGrid({
  ds,
  preview,
  scan,
  flags,
  rowHighlight,
  markedRow,
  markedColumn = null,
  label,
  onOutlierHeader,
  onFlagsChanged,
  linked,
  onHighlightError,
  onColumnSelected,
  dists = {},
}: {
  ds: DatasetRef;
  preview: PreviewWindow;
  scan: ScanIssue[] | null;
  flags: DatasetFlagsState;
  rowHighlight: Set<number>;
  markedRow: number | null;
  /** A column to highlight (its header, and its cell in the marked row). */
  markedColumn?: string | null;
  label: (c: string) => string;
  onOutlierHeader: (column: string) => void;
  onFlagsChanged: () => void;
  linked: boolean;
  onHighlightError: (message: string) => void;
  onColumnSelected?: (column: string | null) => void;
  dists?: Record<string, number[]>;
}) {
  const { columns, rows, dtypes, offset } = preview;
  const valueLabels = useValueLabels(ds.name);
  const [highlight, setHighlight] = useState<{ column: string; mode: string; rows: Set<number> } | null>(null);
  const [popover, setPopover] = useState<{ row: number; column: string } | null>(null);
  const tableRef = useRef<HTMLDivElement | null>(null);

  const issues = useMemo(() => {
    const byCol = new Map<string, Set<string>>();
    for (const i of scan ?? []) {
      if (!i.column) continue;
      if (!byCol.has(i.column)) byCol.set(i.column, new Set());
      byCol.get(i.column)!.add(i.type);
    }
    return byCol;
  }, [scan]);

  const text = useCallback((r: number, c: number) => {
    const v = rows[r]?.[c];
    return v === null || v === undefined ? "" : v;
  }, [rows]);
  const [menu, setMenu] = useState<{ cell: Cell; x: number; y: number } | null>(null);
  const openMenuAt = useCallback((cell: Cell) => {
    const el = tableRef.current?.querySelector(`[data-row="${offset + cell.row}"] td:nth-child(${cell.col + 2})`);
    const box = el?.getBoundingClientRect();
    setMenu({ cell, x: box ? box.left + 8 : 100, y: box ? box.bottom : 100 });
  }, [offset]);
  const sel = useRangeSelection({ rows: rows.length, cols: columns.length, cellText: text, onMenu: openMenuAt });
  // The selected column: a selection within one column, or the column last highlighted.
  const selectedCol = sel.rect && sel.rect.left === sel.rect.right ? (columns[sel.rect.left] ?? null) : null;
  useEffect(() => {
    if (selectedCol !== null) onColumnSelected?.(selectedCol);
  }, [selectedCol, onColumnSelected]);
  const copy = (t: string) => {
    // A refused clipboard leaves nothing to undo or report.
    void navigator.clipboard?.writeText(t).catch(() => undefined);
  };
  const menuItems = menu
    ? copyActions({
        copy,
        selection: sel.rect && rectSize(sel.rect).rows * rectSize(sel.rect).cols > 1 ? { ...rectSize(sel.rect), text: copyText(sel.rect, text) } : null,
        cell: rows[menu.cell.row]?.[menu.cell.col] ?? null,
        row: rows[menu.cell.row] ?? null,
        columnName: columns[menu.cell.col] ?? null,
      })
    : [];

  useEffect(() => {
    const ci = markedColumn === null ? -1 : columns.indexOf(markedColumn);
    if (markedRow === null && ci < 0) return;
    const row = markedRow === null ? "thead tr" : `[data-row="${markedRow}"]`;
    const el = tableRef.current?.querySelector(ci < 0 ? row : `${row} > :nth-child(${ci + 2})`);
    el?.scrollIntoView?.({ behavior: "smooth", block: "center", inline: "center" });
  }, [markedRow, markedColumn, preview, columns]);

  const chooseHighlight = async (column: string, mode: string) => {
    if (mode === "" || (highlight?.column === column && highlight.mode === mode)) {
      setHighlight(null);
      return;
    }
    const spec = HIGHLIGHTS.find((h) => h.mode === mode);
    try {
      const r = await api.get("/janitor/column-highlight", {
        params: { query: { dataset_name: ds.name, dataset_id: ds.id ?? undefined, column, mode, n: spec?.n ?? 5, method: "iqr" } },
      });
      setHighlight({ column, mode, rows: new Set(r.row_indices ?? []) });
      onColumnSelected?.(column);
    } catch (e) {
      onHighlightError(errorText(e) || "Could not compute the highlight.");
    }
  };

  let orange = false;
  let red = false;
  const colour = (c: string) => {
    const t = issues.get(c);
    if (t?.has("outlier")) {
      red = true;
      return "red";
    }
    if (t?.has("empty_cells") || t?.has("inconsistent_nulls")) {
      orange = true;
      return "orange";
    }
    return "";
  };
  const colours = columns.map(colour);
  const legend = [orange && "Orange column names have empty cells or inconsistent placeholders", red && "Red ones have unusual values"].filter(Boolean).join("; ");
  const from = offset + 1;
  const to = offset + rows.length;
  const footer = offset === 0 ? `Showing first ${rows.length} rows · ${preview.total_rows} total` : `Showing rows ${from} to ${to} · ${preview.total_rows} total`;

  return (
    <div className="janitor-grid-wrap">
      <div
        className="janitor-grid"
        ref={tableRef}
        role="grid"
        tabIndex={0}
        aria-label={sel.label}
        onKeyDown={sel.onKeyDown}
      >
        <table>
          <thead>
            <tr>
              <th className="janitor-rownum">#</th>
              {columns.map((c, ci) => {
                const flagged = flags.counts[c] ?? 0;
                const tip =
                  colours[ci] === "red"
                    ? `${label(c)}: red means this column has unusual values`
                    : colours[ci] === "orange"
                      ? `${label(c)}: orange means this column has empty cells or inconsistent placeholder values`
                      : label(c);
                return (
                  <th key={c} className={`janitor-col ${colours[ci]}${markedColumn === c ? " marked" : ""}`} title={tip}>
                    <span
                      role={colours[ci] === "red" ? "button" : undefined}
                      tabIndex={colours[ci] === "red" ? 0 : undefined}
                      onClick={colours[ci] === "red" ? () => onOutlierHeader(c) : undefined}
                    >
                      {label(c)}
                    </span>
                    {flagged > 0 && (
                      <span className="janitor-flag-badge" title={`${flagged} flagged value${flagged === 1 ? "" : "s"} in ${label(c)}`}>
                        {flagged}
                      </span>
                    )}
                    {isNumberType(dtypes[c]) && (
                      <select
                        aria-label={`Highlight in ${label(c)}`}
                        className="janitor-hl"
                        value={highlight?.column === c ? highlight.mode : ""}
                        onChange={(e) => void chooseHighlight(c, e.target.value)}
                      >
                        <option value="">No highlight</option>
                        {HIGHLIGHTS.map((h) => (
                          <option key={h.mode} value={h.mode}>
                            {h.label}
                          </option>
                        ))}
                      </select>
                    )}
                    {dists[c] && <MiniHistogram bars={dists[c]} />}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, ri) => {
              const abs = offset + ri;
              const lit = rowHighlight.has(abs) || (highlight?.rows.has(abs) ?? false);
              return (
                <tr key={abs} data-row={abs} className={`${lit ? "lit" : ""}${markedRow === abs ? " marked" : ""}`}>
                  <td className="janitor-rownum">{abs + 1}</td>
                  {row.map((v, ci) => {
                    const c = columns[ci];
                    const types = issues.get(c);
                    const empty = v === null || v === undefined || v === "";
                    const tinted = (types?.has("empty_cells") && empty) || (types?.has("inconsistent_nulls") && isPlaceholderCell(v));
                    const cellFlags = flags.flagsAt(abs, c);
                    const selected = inRect(sel.rect, ri, ci);
                    const shown = cellDisplay(v, preview.boolean_labels, valueLabels[c]);
                    return (
                      <td
                        key={c}
                        className={`${tinted ? "tinted" : ""}${selected ? " selected" : ""}${empty ? " empty" : ""}${markedRow === abs && markedColumn === c ? " marked" : ""}`}
                        title={shown.title}
                        onMouseDown={(e) => sel.onCellMouseDown({ row: ri, col: ci }, e)}
                        onMouseEnter={() => sel.onCellMouseEnter({ row: ri, col: ci })}
                        onContextMenu={(e) => {
                          e.preventDefault();
                          setMenu({ cell: { row: ri, col: ci }, x: e.clientX, y: e.clientY });
                        }}
                      >
                        {cellFlags.length > 0 ? (
                          <button type="button" className="janitor-flagged" onClick={() => setPopover({ row: abs, column: c })}>
                            {shown.text}
                          </button>
                        ) : (
                          shown.text
                        )}
                        {popover && popover.row === abs && popover.column === c && (
                          <FlaggedValuePopover
                            flags={cellFlags}
                            linked={linked}
                            busy={flags.busy !== null}
                            side={ci > columns.length / 2 ? "left" : "right"}
                            onFix={(f, a) => void flags.fix(f, a).then((okd) => okd && (setPopover(null), onFlagsChanged()))}
                            onDismiss={(f) => void flags.dismiss(f).then((okd) => okd && (setPopover(null), onFlagsChanged()))}
                            onClose={() => setPopover(null)}
                          />
                        )}
                      </td>
                    );
                  })}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <ContextMenu open={menu !== null} position={menu ? { x: menu.x, y: menu.y } : null} items={menuItems} onClose={() => setMenu(null)} label="Cell actions" />
      <div className="sr-only" aria-live="polite">
        {sel.announcement}
      </div>
      <p className="janitor-footer">
        {footer}
        {legend && <span className="janitor-muted"> · {legend}</span>}
      </p>
    </div>
  );
}
