import { Banner } from "../components/Banner";
import { chartNotices, type ChartMeta } from "./chartDefinition";

/** The backend's remarks about a chart: warnings as banners, the rest as plain lines. */
export function ChartNotices({ meta }: { meta: ChartMeta | null | undefined }) {
  const notices = chartNotices(meta);
  if (!notices.length) return null;
  return (
    <div className="chart-notices">
      {notices.map((n, i) =>
        n.severity === "warning" ? (
          <Banner key={i} variant="warning">
            {n.text}
          </Banner>
        ) : (
          <p key={i} className="chart-notice">
            {n.text}
          </p>
        ),
      )}
    </div>
  );
}
