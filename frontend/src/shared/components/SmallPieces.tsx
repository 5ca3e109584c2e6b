import { Link } from "react-router";
import { useOptionalNavigate } from "../hooks/dataHooks";

/** The chip that warns about unreviewed missing-value codes. */
export function MissingCodesChip({ count, caveats }: { count: number; caveats: string[] }) {
  if (count <= 0) return null;
  const text = count === 1 ? "a column here has unreviewed missing-value codes" : `${count} columns here have unreviewed missing-value codes`;
  return (
    <span className="chip warn" title={caveats.join(" ")}>
      {text}
    </span>
  );
}

export function RebuildWarnings({ lines }: { lines: string[] }) {
  return (
    <>
      {lines.map((l) => (
        <p key={l} className="rebuild-warning">
          {l}
        </p>
      ))}
    </>
  );
}

/** "Also in Files under this dataset's History." */
export function HistoryLink({ fileId, view }: { fileId: string; view: string }) {
  const navigate = useOptionalNavigate();
  const to = `/files/${encodeURIComponent(fileId)}?tab=history&view=${encodeURIComponent(view)}`;
  return (
    <p className="history-link">
      Also in {navigate ? <Link to={to}>Files</Link> : "Files"} under this dataset's History.
    </p>
  );
}
