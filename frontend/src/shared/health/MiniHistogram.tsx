import "./health.css";

export interface HistogramItem {
  label: string;
  count: number;
}

const MAX_BARS = 12;
const MIN_HEIGHT_PCT = 8;

/** Bar heights in percent of the tallest, for the first twelve items; a bar is never lower than 8 %. */
export function histogramHeights(items: HistogramItem[]): number[] {
  const shown = items.slice(0, MAX_BARS);
  const max = Math.max(0, ...shown.map((i) => i.count));
  return shown.map((i) => (max > 0 ? Math.max(MIN_HEIGHT_PCT, (i.count / max) * 100) : MIN_HEIGHT_PCT));
}

/** A column's distribution at a glance, under a column header or in a table cell. */
export function MiniHistogram({ items }: { items: HistogramItem[] }) {
  if (items.length === 0) return <span className="mini-histogram-none">-</span>;
  const shown = items.slice(0, MAX_BARS);
  const heights = histogramHeights(items);
  const title = shown.map((i) => `${i.label}: ${i.count}`).join(" · ");
  return (
    <div className="mini-histogram" title={title} role="img" aria-label={title}>
      {shown.map((_item, i) => (
        <span key={i} className="mini-histogram-bar" style={{ height: `${heights[i]}%` }} />
      ))}
    </div>
  );
}
