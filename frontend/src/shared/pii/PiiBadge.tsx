import { InfoTip } from "../hints/InfoTip";
import "./pii.css";

export interface PiiFlag {
  column_name: string;
  confidence?: string | null;
  pii_types?: string[] | null;
  reasons?: string[] | null;
}

const LEVELS: Record<string, { label: string; tone: string }> = {
  high: { label: "PII", tone: "danger" },
  medium: { label: "Possible PII", tone: "warn" },
};

/** The badge's words, colour and explanations for one scan flag. */
export function piiBadgeParts(flag: PiiFlag): { label: string; tone: string; title: string; why: string } {
  const level = LEVELS[flag.confidence ?? ""] ?? { label: "Maybe PII", tone: "info" };
  const types = (flag.pii_types ?? []).map((t) => t.replace(/_/g, " "));
  const reasons = (flag.reasons ?? []).filter((r) => typeof r === "string" && r.trim() !== "");
  const why = reasons.length > 0 ? reasons.join(" ") : `Matches the '${types.join(", ")}' pattern.`;
  return { ...level, title: types.join(", "), why };
}

/** How sure the on-device scan is that a column identifies people; "-" for an unflagged column. */
export function PiiBadge({ flag }: { flag: PiiFlag | null | undefined }) {
  if (!flag) return <span className="pii-none">-</span>;
  const p = piiBadgeParts(flag);
  return (
    <span className="pii-badge-wrap">
      <span className={`badge pii-badge ${p.tone}`} title={p.title}>
        {p.label}
      </span>
      <InfoTip label={`Why "${p.label}" was flagged`}>{p.why}</InfoTip>
    </span>
  );
}
