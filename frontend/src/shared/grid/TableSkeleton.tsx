const WIDTHS = [16, 22, 11, 18, 13, 20];

/** The grid's stand-in while rows load: a header of six bars and ten rows of the same. */
export function TableSkeleton() {
  const row = (key: string) => (
    <div key={key} className="table-skeleton-row">
      {WIDTHS.map((w, i) => (
        <span key={i} className="skeleton-bar" style={{ width: `${w}%` }} />
      ))}
    </div>
  );
  return (
    <div className="table-skeleton" role="status" aria-live="polite">
      <p className="skeleton-label">Loading data preview…</p>
      {row("head")}
      {Array.from({ length: 10 }, (_, i) => row(`r${i}`))}
    </div>
  );
}
