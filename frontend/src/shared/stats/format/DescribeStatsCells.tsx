import type { MouseEvent, ReactNode } from "react";
import { InfoTip } from "../../hints/InfoTip";
import { formatNumber } from "../../format/numbers";
import { isMasked, maskTitle, positiveRangeText, positiveShareText, statHover, type DescribeColumn } from "./describeStatsCellText";
import { StatHint } from "./StatLabel";
import "./statsFormat.css";

/** A sticky column heading of the summary grid, with the term's definition when it has one. */
export function StatsHeaderCell({ children, term }: { children: ReactNode; term?: string }) {
  return (
    <th scope="col" className="stats-header-cell">
      {children}
      {term && <StatHint term={term} />}
    </th>
  );
}

export interface CellSelection {
  row: number;
  col: number;
  selected?: boolean;
  anchor?: boolean;
  onMouseDown?: (e: MouseEvent<HTMLTableCellElement>) => void;
  onMouseEnter?: (e: MouseEvent<HTMLTableCellElement>) => void;
  onContextMenu?: (e: MouseEvent<HTMLTableCellElement>) => void;
}

/** A grid cell that carries the range selection (selected tint, anchor outline) and the context menu. */
export function StatsDataCell({ row, col, selected, anchor, onMouseDown, onMouseEnter, onContextMenu, title, colSpan, children }: CellSelection & { title?: string; colSpan?: number; children: ReactNode }) {
  const cls = ["stats-data-cell", selected ? "selected" : "", anchor ? "anchor" : ""].filter(Boolean).join(" ");
  return (
    <td
      className={cls}
      data-row={row}
      data-col={col}
      aria-selected={selected ? true : undefined}
      title={title}
      colSpan={colSpan}
      onMouseDown={onMouseDown}
      onMouseEnter={onMouseEnter}
      onContextMenu={onContextMenu}
    >
      {children}
    </td>
  );
}

/** One statistic: "-" with the reason when masked, else the number (years kept plain) and a muted marker. */
export function StatsNumberCell({ column, stat, value, marker, title, ...selection }: CellSelection & { column: DescribeColumn; stat: string; value: unknown; marker?: string | null; title?: string | null }) {
  if (isMasked(column, stat)) {
    return (
      <StatsDataCell {...selection} title={maskTitle(column, stat) ?? undefined}>
        -
      </StatsDataCell>
    );
  }
  const shown = typeof value === "number" || typeof value === "string" ? formatNumber(value, { columnName: column.column }) : "-";
  return (
    <StatsDataCell {...selection} title={title ?? statHover(column, stat) ?? undefined}>
      {shown}
      {marker && <span className="muted stats-marker"> ({marker})</span>}
    </StatsDataCell>
  );
}

/** A yes/no column's share across the seven statistic columns, with its 95% range muted. */
export function BinaryRowCell({ column, ...selection }: CellSelection & { column: DescribeColumn }) {
  const range = positiveRangeText(column);
  return (
    <StatsDataCell {...selection} colSpan={7}>
      {positiveShareText(column) ?? "-"}
      {range && <span className="muted stats-range"> {range}</span>}
    </StatsDataCell>
  );
}

function WarningHint({ label, text }: { label: string; text: string | null | undefined }) {
  if (!text) return null;
  return (
    <span className="stats-warning-hint">
      <InfoTip label={label}>{text}</InfoTip>
    </span>
  );
}

export const SuppressedValuesHint = ({ text }: { text: string | null | undefined }) => <WarningHint label="About suppressed values" text={text} />;
export const MissingCodesHint = ({ text }: { text: string | null | undefined }) => <WarningHint label="About missing-value codes" text={text} />;
export const StdOverflowHint = ({ text }: { text: string | null | undefined }) => <WarningHint label="About the standard deviation overflow" text={text} />;

export function LooksLikeIdBadge() {
  return (
    <span className="badge stats-id-badge" title="Nearly every row has a different whole number here, so this looks like a record ID rather than a measurement.">
      looks like an ID
    </span>
  );
}
