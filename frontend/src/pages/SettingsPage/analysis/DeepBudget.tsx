import { useCallback, useEffect, useState } from "react";
import { api, useApiQuery } from "../../../shared/api";
import { Switch } from "../../../shared/components/Switch";
import { DeepConfigEditor } from "../../../shared/predict/DeepConfigEditor";
import { formFromConfig, type DeepConfigForm } from "../../../shared/predict/deepConfig";
import { saveFailureText } from "../saveFailure";
import { budgetSaveBody, DEEP_TIER_CARDS, INITIAL_DEEP_FORM, tierDescription, type DeepSettings, type DeepTier } from "./deepBudgetRules";

/** "Deep Analysis Budget", and the idle-time and priority choices of deep searches. */
export function DeepBudget({ advanced }: { advanced: boolean }) {
  const read = useApiQuery("/settings/deep-analysis");
  const [reply, setReply] = useState<DeepSettings | null>(null);
  const [tier, setTier] = useState<DeepTier>("quick");
  const [form, setForm] = useState<DeepConfigForm>(INITIAL_DEEP_FORM);
  const [showEditor, setShowEditor] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [idleResume, setIdleResume] = useState(false);
  const [priority, setPriority] = useState<"low" | "normal">("normal");
  const [choiceFailure, setChoiceFailure] = useState<string | null>(null);

  // Until the settings answer (and when they cannot), the page shows the quick tier's
  // figures, as before a save; each reply puts what it says into the form.
  const loaded = read.data;
  useEffect(() => {
    if (!loaded) return;
    setReply(loaded);
    if (loaded.default_tier) setTier(loaded.default_tier);
    if (loaded.config) setForm(formFromConfig(loaded.config));
    setIdleResume(!!loaded.idle_resume_enabled);
    setPriority(loaded.background_priority === "low" ? "low" : "normal");
  }, [loaded]);

  const save = useCallback(async () => {
    setSaving(true);
    setFailure(null);
    let r: DeepSettings | undefined;
    try {
      r = await api.post("/settings/deep-analysis", { body: budgetSaveBody(tier, form) });
    } catch (e) {
      setFailure(saveFailureText(e));
      return;
    } finally {
      setSaving(false);
    }
    if (r?.default_tier) setTier(r.default_tier);
    if (r?.config) setForm(formFromConfig(r.config));
    setSaved(true);
    setTimeout(() => setSaved(false), 2500);
  }, [tier, form]);

  // The two switches save their own field; a refusal puts the shown value back.
  const saveChoice = async <K extends "idle_resume_enabled" | "background_priority">(key: K, value: K extends "idle_resume_enabled" ? boolean : "low" | "normal", undo: () => void) => {
    setChoiceFailure(null);
    try {
      await api.post("/settings/deep-analysis", { body: { [key]: value } });
    } catch (e) {
      undo();
      setChoiceFailure(saveFailureText(e));
    }
  };

  const tiers = reply?.tiers;
  const choose = (key: Exclude<DeepTier, "custom">) => {
    setTier(key);
    const preset = tiers?.[key];
    if (preset) setForm(formFromConfig(preset));
  };

  return (
    <>
      <section className="settings-card" aria-labelledby="deep-budget-h">
        <h3 id="deep-budget-h">Deep Analysis Budget</h3>
        <p className="muted">How hard ORVEN works when you run a Deep Analysis. Higher tiers find better models but take longer.</p>
        <div className="settings-choices" role="radiogroup" aria-label="Deep Analysis Budget">
          {DEEP_TIER_CARDS.map((card) => (
            <button
              key={card.key}
              type="button"
              role="radio"
              aria-checked={tier === card.key}
              className={`settings-tier-card${tier === card.key ? " is-chosen" : ""}`}
              onClick={() => choose(card.key)}
            >
              <strong>{card.label}</strong>
              <span className="muted">{tierDescription(card, tiers?.[card.key])}</span>
              <span className="muted">{card.time}</span>
            </button>
          ))}
        </div>
        {tier === "custom" && <p className="muted">Custom configuration: adjust the raw settings below.</p>}
        {tier === "exhaustive" && <p className="warning-text">Uses your machine heavily: runs can take hours. Pause and resume any time.</p>}
        {advanced && (
          <button type="button" className="link-button" aria-expanded={showEditor} onClick={() => setShowEditor(!showEditor)}>
            {showEditor ? "Hide advanced settings" : "Advanced settings"}
          </button>
        )}
        {advanced && showEditor && (
          <DeepConfigEditor
            form={form}
            onChange={(next) => {
              setForm(next);
              setTier("custom");
            }}
            validFamilies={reply?.valid_families ?? ["xgboost"]}
            unavailableFamilies={reply?.unavailable_families ?? []}
          />
        )}
        <div className="settings-row">
          <button type="button" className="btn" disabled={saving} onClick={() => void save()}>
            Save
          </button>
          {saved && <span className="saved-mark">Saved</span>}
        </div>
        {failure && (
          <div className="danger-text" role="alert">
            {failure}{" "}
            <button type="button" className="link-button" onClick={() => void save()}>
              Retry
            </button>
          </div>
        )}
      </section>
      <section className="settings-card" aria-labelledby="idle-use-h">
        <h3 id="idle-use-h">Use idle time</h3>
        <div className="settings-row">
          <Switch
            checked={idleResume}
            label="Use idle time"
            onChange={(on: boolean) => {
              setIdleResume(on);
              void saveChoice("idle_resume_enabled", on, () => setIdleResume(!on));
            }}
          />
          <span className="muted">Resume a paused deep run while your computer is idle, so long searches finish over several sessions. Paused automatically while running on battery.</span>
        </div>
        <h4>Background priority</h4>
        <p className="muted">Low keeps the rest of your computer responsive during a run; Normal finishes sooner.</p>
        <div className="settings-choices" role="radiogroup" aria-label="Background priority">
          {(["low", "normal"] as const).map((p) => (
            <button
              key={p}
              type="button"
              role="radio"
              aria-checked={priority === p}
              className={`btn${priority === p ? " is-chosen" : ""}`}
              onClick={() => {
                if (p === priority) return;
                const before = priority;
                setPriority(p);
                void saveChoice("background_priority", p, () => setPriority(before));
              }}
            >
              {p === "low" ? "Low" : "Normal"}
            </button>
          ))}
        </div>
        {choiceFailure && (
          <p className="danger-text" role="alert">
            {choiceFailure}
          </p>
        )}
      </section>
    </>
  );
}
