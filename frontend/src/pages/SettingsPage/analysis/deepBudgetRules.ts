/** The Deep Analysis budget of Settings: its tier cards and what a save sends. */

import type { ReplyOf } from "../../../shared/api";
import { seedsFromText, type DeepConfigForm } from "../../../shared/predict/deepConfig";

export type DeepTier = "quick" | "standard" | "exhaustive" | "custom";

export type DeepSettings = ReplyOf<"get", "/settings/deep-analysis">;
type Preset = NonNullable<DeepSettings>["tiers"]["quick"];

export const DEEP_TIER_CARDS: { key: Exclude<DeepTier, "custom">; label: string; description: string; time: string }[] = [
  { key: "quick", label: "Quick", description: "XGBoost only: a fast, solid first model.", time: "~2 to 5 min" },
  { key: "standard", label: "Standard", description: "Four model families, deeper search, 3 seeds.", time: "~20 to 40 min" },
  { key: "exhaustive", label: "Exhaustive", description: "All families, auto features, stacking, 5 seeds.", time: "hours: overnight" },
];

const COUNT_WORDS = ["No", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"];

/** The Standard card says what its preset loads, as the backend answered it. */
export function tierDescription(card: (typeof DEEP_TIER_CARDS)[number], preset: Preset | undefined): string {
  if (card.key !== "standard" || !preset?.families?.length || !preset.seeds?.length) return card.description;
  const families = preset.families.length;
  const count = COUNT_WORDS[families] ?? String(families);
  return `${count} model famil${families === 1 ? "y" : "ies"}, deeper search, ${preset.seeds.length} seed${preset.seeds.length === 1 ? "" : "s"}.`;
}

/** What the page shows before the settings answer. */
export const INITIAL_DEEP_FORM: DeepConfigForm = { folds: "5", trials: "30", families: ["xgboost"], seeds: "42", autofe: false };

const whole = (text: string, fallback: number): number => {
  const n = Number(text.trim());
  return text.trim() !== "" && Number.isInteger(n) ? n : fallback;
};

/** The save: whole numbers (5 folds, 30 trials when unreadable), the seeds that parse ([42] when none). */
export function budgetSaveBody(tier: DeepTier, form: DeepConfigForm) {
  return {
    default_tier: tier,
    n_folds: whole(form.folds, 5),
    max_trials: whole(form.trials, 30),
    families: form.families,
    seeds: seedsFromText(form.seeds),
    autofe: form.autofe,
  };
}
