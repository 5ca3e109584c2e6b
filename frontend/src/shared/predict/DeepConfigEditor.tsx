import { Switch } from "../components/Switch";
import { unavailableNote, type DeepConfigForm } from "./deepConfig";

const LABELS: Record<string, string> = {
  xgboost: "XGBoost",
  lightgbm: "LightGBM",
  random_forest: "Random Forest",
  neural_net: "Neural Net",
  linear: "Linear/Logistic Regression",
  catboost: "CatBoost",
};

/** The Deep Analysis settings editor, shared by the Predict and Settings pages. */
export function DeepConfigEditor({
  form,
  onChange,
  validFamilies,
  unavailableFamilies,
}: {
  form: DeepConfigForm;
  onChange: (next: DeepConfigForm) => void;
  validFamilies: string[];
  unavailableFamilies: string[];
}) {
  const note = unavailableNote(unavailableFamilies.map((f) => LABELS[f] ?? f));
  return (
    <div className="deep-config-editor">
      <label>
        Cross-validation folds <input type="number" min={2} max={20} value={form.folds} onChange={(e) => onChange({ ...form, folds: e.target.value })} />
      </label>
      <label>
        Tuning trials / family <input type="number" min={5} max={2000} value={form.trials} onChange={(e) => onChange({ ...form, trials: e.target.value })} />
      </label>
      <fieldset>
        <legend>Model families</legend>
        {validFamilies.map((f) => (
          <label key={f}>
            <input
              type="checkbox"
              checked={form.families.includes(f)}
              onChange={() => onChange({ ...form, families: form.families.includes(f) ? form.families.filter((x) => x !== f) : [...form.families, f] })}
            />{" "}
            {LABELS[f] ?? f}
          </label>
        ))}
        {note && <p className="predict-muted">{note}</p>}
      </fieldset>
      <label>
        Seeds (comma-separated) <input type="text" placeholder="42, 1, 2" value={form.seeds} onChange={(e) => onChange({ ...form, seeds: e.target.value })} />
      </label>
      <div>
        <Switch checked={form.autofe} onChange={(v: boolean) => onChange({ ...form, autofe: v })} label="Automatic feature engineering" /> Automatic feature engineering
        <p className="predict-muted">Generates and prunes candidate features (slower).</p>
      </div>
    </div>
  );
}
