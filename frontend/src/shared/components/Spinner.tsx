export function Spinner({ label = "Loading…" }: { label?: string }) {
  return (
    <div className="centered" role="status">
      <span className="spinner" aria-hidden />
      <span className="sr-only">{label}</span>
    </div>
  );
}

export function SkeletonBars({ label = "Loading…", bars = 4 }: { label?: string; bars?: number }) {
  return (
    <div className="skeleton" role="status" aria-live="polite">
      <span className="skeleton-label">{label}</span>
      {Array.from({ length: bars }, (_, i) => (
        <div key={i} className="skeleton-bar" style={{ width: `${90 - i * 12}%` }} />
      ))}
    </div>
  );
}
