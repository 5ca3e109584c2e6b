/** One bar per item, scaled to the largest count, with its label and count. */
export function DistributionBars({ items }: { items: { label: string; count: number }[] }) {
  const shown = items.filter((d) => typeof d.count === "number");
  const max = Math.max(1, ...shown.map((d) => d.count));
  return (
    <ul className="cp-dist-bars">
      {shown.map((d, i) => (
        <li key={i}>
          <span className="cp-dist-label">{d.label}</span>
          <span className="cp-dist-bar" style={{ width: `${(d.count / max) * 100}%` }} />
          <span>{d.count}</span>
        </li>
      ))}
    </ul>
  );
}
