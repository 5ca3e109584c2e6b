import { Link, useNavigate } from "react-router";
import { recordOf } from "../../shared/api/checked";

/** What the column check answered when a dataset is too wide for the chat model. */
export interface ChatOffInfo {
  column_count?: number | null;
  active_model?: string | null;
  active_model_display?: string | null;
  active_limit?: number | null;
  upgrade_model?: string | null;
  upgrade_model_display?: string | null;
  upgrade_limit?: number | null;
}

const WORKS_FULLY: { path: string; name: string; what: string }[] = [
  { path: "/factors", name: "Factor Finder", what: "Correlations and patterns" },
  { path: "/signals", name: "Patterns", what: "Anomaly and trend detection" },
  { path: "/janitor", name: "Clean", what: "Clean and repair data" },
  { path: "/sandbox", name: "Predict", what: "Build models to predict and forecast" },
];

const numberOf = (v: unknown): number | null => (typeof v === "number" ? v : null);
const textOf = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** The column check's answer, read field by field. */
function asInfo(info: unknown): ChatOffInfo {
  const r = recordOf(info);
  return {
    column_count: numberOf(r.column_count),
    active_model: textOf(r.active_model),
    active_model_display: textOf(r.active_model_display),
    active_limit: numberOf(r.active_limit),
    upgrade_model: textOf(r.upgrade_model),
    upgrade_model_display: textOf(r.upgrade_model_display),
    upgrade_limit: numberOf(r.upgrade_limit),
  };
}

/** The sentence about why chat is off: the exact figures when they are known. */
export function chatOffSentence(raw: unknown): string {
  const info = asInfo(raw);
  const model = info.active_model_display || info.active_model;
  if (typeof info.column_count === "number" && typeof info.active_limit === "number" && model)
    return `This dataset has ${info.column_count} columns, but ${model} can chat about up to ${info.active_limit}. Every other analytical tool works fully.`;
  return "This dataset has too many columns for chat on your current hardware. All other analytical tools work fully.";
}

/** The start of the closing line: a named faster-reaching model when one is known. */
export function chatOffSwitchText(raw: unknown): string {
  const info = asInfo(raw);
  const upgrade = info.upgrade_model_display || info.upgrade_model;
  if (upgrade && typeof info.upgrade_limit === "number")
    return `switch to ${upgrade} (handles up to ${info.upgrade_limit} columns) in `;
  return "switch to a model with a higher column limit in ";
}

export function ChatOff({ info }: { info: unknown }) {
  const navigate = useNavigate();
  return (
    <div className="page chat-off">
      <div style={{ maxWidth: 560, margin: "48px auto", display: "grid", gap: 16 }}>
        <div aria-hidden style={{ fontSize: 28 }}>
          🔒
        </div>
        <h2>AI Chat is off for this dataset</h2>
        <p>{chatOffSentence(info)}</p>
        <section aria-label="These features work fully" style={{ border: "1px solid var(--border, #ddd)", borderRadius: 8, padding: 12 }}>
          <h3 style={{ marginTop: 0 }}>These features work fully</h3>
          <div style={{ display: "grid", gap: 8 }}>
            {WORKS_FULLY.map((f) => (
              <button key={f.path} type="button" onClick={() => navigate(f.path)} style={{ textAlign: "left" }}>
                <strong>{f.name}</strong> <span className="muted">{f.what}</span>
              </button>
            ))}
          </div>
        </section>
        <p>
          To turn chat on, {chatOffSwitchText(info)}
          <Link to="/settings">Settings</Link>, or remove some columns in <Link to="/janitor">Clean</Link> and re-upload.
        </p>
      </div>
    </div>
  );
}
