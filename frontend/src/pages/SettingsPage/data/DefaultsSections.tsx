import { useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { useToast } from "../../../shared/toast/ToastContext";
import { clampNumber, wholeAtLeastZero } from "./texts";

export const ORIENTATION_KEY = "orven-default-orientation";

function readOrientation(): "row-major" | "col-major" {
  try {
    return localStorage.getItem(ORIENTATION_KEY) === "col-major" ? "col-major" : "row-major";
  } catch {
    return "row-major";
  }
}

/**
 * A setting as its route answered it (`current`, null until read and when the read
 * failed, so the control stays hidden rather than show a wrong default), changed through
 * `write` and put back when the change is refused.
 */
function useBackendSetting<T, B>(current: T | null, write: (body: B) => Promise<unknown>) {
  const [changed, setValue] = useState<T | null>(null);
  const value = changed ?? current;
  const [saved, setSaved] = useState(false);
  const { toast } = useToast();
  const save = async (next: T, body: B, fallback: string) => {
    const before = value;
    setValue(next);
    try {
      await write(body);
      setSaved(true);
      setTimeout(() => setSaved(false), 1_500);
    } catch (e) {
      setValue(before);
      toast({ variant: "error", message: describeError(e, fallback) });
    }
  };
  return { value, saved, save };
}

const Saved = ({ shown }: { shown: boolean }) => (shown ? <span role="status"> Saved</span> : null);

const CLASSES = [
  ["collected", "Collected"],
  ["outcome", "Outcome"],
  ["calculated", "Calculated"],
  ["identifier", "Identifier"],
] as const;

const HISTORY_MODES = [
  ["edit_in_place", "Edit in place"],
  ["keep_as_imported", "Keep every version"],
] as const;

/** The choice among `options` a select's value names; undefined for any other. */
const chosen = <V extends string>(options: readonly (readonly [V, string])[], value: string): V | undefined => options.find(([v]) => v === value)?.[0];

export function IngestDefaultsSection() {
  const [orientation, setOrientation] = useState(readOrientation);
  const cls = useBackendSetting(useApiQuery("/settings/default-classification").data?.default_classification ?? null, (body: { default_classification: (typeof CLASSES)[number][0] }) =>
    api.post("/settings/default-classification", { body }),
  );
  const mode = useBackendSetting(useApiQuery("/settings/dataset-history-mode").data?.mode ?? null, (body: { mode: (typeof HISTORY_MODES)[number][0] }) =>
    api.post("/settings/dataset-history-mode", { body }),
  );
  return (
    <section className="settings-card">
      <h3>Ingest defaults</h3>
      <div className="settings-subsection">
        <h4>Default data orientation</h4>
        <p className="muted">Pre-selected in the upload wizard. Row-major (rows are records) suits almost all data; col-major transposes.</p>
        <select
          aria-label="Default data orientation"
          value={orientation}
          onChange={(e) => {
            const v = e.target.value === "col-major" ? "col-major" : "row-major";
            setOrientation(v);
            try {
              localStorage.setItem(ORIENTATION_KEY, v);
            } catch {
              // Storage refused: the choice holds for this visit only.
            }
          }}
        >
          <option value="row-major">Rows are records</option>
          <option value="col-major">Columns are records</option>
        </select>
      </div>
      {cls.value !== null && (
        <div className="settings-subsection">
          <h4>Default column classification</h4>
          <p className="muted">
            Used for columns with no strong name signal (ID/outcome/calculated names are still auto-detected). You confirm/override per column in the wizard.
          </p>
          <select
            aria-label="Default column classification"
            value={cls.value}
            onChange={(e) => {
              const v = chosen(CLASSES, e.target.value);
              if (v) void cls.save(v, { default_classification: v }, "Could not save the default classification.");
            }}
          >
            {CLASSES.map(([v, label]) => (
              <option key={v} value={v}>
                {label}
              </option>
            ))}
          </select>
          <Saved shown={cls.saved} />
        </div>
      )}
      {mode.value !== null && (
        <div className="settings-subsection">
          <h4>Default history mode for new uploads</h4>
          <p className="muted">
            Pre-selected in the upload wizard. Either way the as-imported version is kept and can never be pruned away; you confirm/override per upload.
          </p>
          <select
            aria-label="Default history mode for new uploads"
            value={mode.value}
            onChange={(e) => {
              const v = chosen(HISTORY_MODES, e.target.value);
              if (v) void mode.save(v, { mode: v }, "Could not save the default history mode.");
            }}
          >
            {HISTORY_MODES.map(([v, label]) => (
              <option key={v} value={v}>
                {label}
              </option>
            ))}
          </select>
          <Saved shown={mode.saved} />
        </div>
      )}
    </section>
  );
}

type Anomaly = NonNullable<ReplyOf<"get", "/settings/anomaly-finder">>;

export function SuspectAnswersSection({ advanced }: { advanced: boolean }) {
  const a = useApiQuery("/settings/anomaly-finder").data;
  const read = a && typeof a.min_unique === "number"
    ? { enabled: a.enabled !== false, min_unique: a.min_unique, max_unique: a.max_unique ?? 10, min_issue_score: a.min_issue_score ?? 0 }
    : null;
  const s = useBackendSetting(read, (body: Partial<Anomaly>) => api.post("/settings/anomaly-finder", { body }));
  if (!s.value) return null;
  const v = s.value;
  const change = (field: keyof Anomaly, value: boolean | number) =>
    void s.save({ ...v, [field]: value }, { [field]: value }, "Could not save Suspect answers settings.");
  return (
    <section className="settings-card">
      <h3>Suspect answers</h3>
      <p className="muted">Controls the label-error audit. Changes apply on the next background pass (re-upload or wait for idle processing).</p>
      <label>
        <input type="checkbox" checked={v.enabled} onChange={(e) => change("enabled", e.target.checked)} /> Enable Suspect answers
      </label>
      <Saved shown={s.saved} />
      {advanced && (
        <fieldset disabled={!v.enabled} className={v.enabled ? undefined : "dimmed"}>
          <label>
            Min unique values{" "}
            <input type="number" min={2} max={50} value={v.min_unique} onChange={(e) => change("min_unique", clampNumber(e.target.value, 2, 50, 2))} />
          </label>
          <label>
            Max unique values{" "}
            <input type="number" min={2} max={100} value={v.max_unique} onChange={(e) => change("max_unique", clampNumber(e.target.value, 2, 100, 10))} />
          </label>
          <label>
            Sensitivity (min issue score){" "}
            <input
              type="number"
              min={0}
              max={1}
              step={0.05}
              value={v.min_issue_score}
              onChange={(e) => change("min_issue_score", clampNumber(e.target.value, 0, 1, 0))}
            />
          </label>
          <p className="muted">Higher "min issue score" = stricter (fewer rows flagged). 0 reports every candidate.</p>
        </fieldset>
      )}
    </section>
  );
}

type Limits = NonNullable<ReplyOf<"get", "/settings/processing-limits">>;

const LIMIT_FIELDS = [
  ["profile_sample_rows", "Profiler sample rows", 100],
  ["text_analysis_max_rows", "Text-analysis max rows", 100],
  ["health_sample_rows", "Health stats sample rows", 1_000],
] as const;

export function ProcessingLimitsSection() {
  const l = useApiQuery("/settings/processing-limits").data;
  const read =
    l && typeof l === "object"
      ? { profile_sample_rows: l.profile_sample_rows ?? 0, text_analysis_max_rows: l.text_analysis_max_rows ?? 0, health_sample_rows: l.health_sample_rows ?? 0 }
      : null;
  const s = useBackendSetting(read, (body: Partial<Limits>) => api.post("/settings/processing-limits", { body }));
  if (!s.value) return null;
  const v = s.value;
  return (
    <section className="settings-card">
      <h3>Processing limits</h3>
      <p className="muted">Row caps for the heaviest passes on large datasets. 0 = no cap (use the whole dataset).</p>
      {LIMIT_FIELDS.map(([field, label, step]) => (
        <label key={field}>
          {label}{" "}
          <input
            type="number"
            min={0}
            step={step}
            value={v[field]}
            onChange={(e) => {
              const n = wholeAtLeastZero(e.target.value);
              void s.save({ ...v, [field]: n }, { [field]: n }, "Could not save processing limits.");
            }}
          />
        </label>
      ))}
      <Saved shown={s.saved} />
    </section>
  );
}
