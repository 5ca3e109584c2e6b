/** A small line chart: the bold average line and faint individual lines over a grid of values (numbers or levels). */
export function LineChart({ grid, average, lines, label }: { grid: (number | string)[]; average: number[]; lines: number[][]; label: string }) {
  const w = 360;
  const h = 160;
  const pad = 28;
  const all = [...average, ...lines.flat()].filter(Number.isFinite);
  if (!grid.length || !all.length) return null;
  const lo = Math.min(...all);
  const hi = Math.max(...all);
  const numeric = grid.every((g) => typeof g === "number");
  const gx = grid.map((g, i) => (numeric ? (g as number) : i));
  const x0 = Math.min(...gx);
  const x1 = Math.max(...gx);
  const sx = (v: number) => pad + ((v - x0) / (x1 - x0 || 1)) * (w - 2 * pad);
  const sy = (v: number) => h - pad - ((v - lo) / (hi - lo || 1)) * (h - 2 * pad);
  const path = (ys: number[]) => ys.map((y, i) => `${i ? "L" : "M"}${sx(gx[i]).toFixed(1)},${sy(y).toFixed(1)}`).join(" ");
  return (
    <svg role="img" aria-label={label} viewBox={`0 0 ${w} ${h}`} className="use-line-chart">
      {lines.map((ys, i) => (
        <path key={i} d={path(ys)} fill="none" stroke="currentColor" strokeOpacity={0.18} />
      ))}
      <path d={path(average)} fill="none" stroke="var(--accent, #2563eb)" strokeWidth={2.5} />
      <text x={pad} y={h - 6} fontSize={10}>{String(grid[0])}</text>
      <text x={w - pad} y={h - 6} fontSize={10} textAnchor="end">{String(grid[grid.length - 1])}</text>
      <text x={2} y={pad - 6} fontSize={10}>{hi.toPrecision(4)}</text>
      <text x={2} y={h - pad + 12} fontSize={10}>{lo.toPrecision(4)}</text>
    </svg>
  );
}
