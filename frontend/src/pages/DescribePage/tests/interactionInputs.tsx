import { ColumnSelect, dfText, two, type PanelColumn, type TestReply } from "./panelKit";
import { formatP } from "../../../shared/stats/format";

/** The test of an interaction, as a regression and a logistic model both answer it. */
type InteractionTest = NonNullable<TestReply<"/stats/ols">["interaction_test"]>;

export interface InteractionChoice {
  interactionOn: boolean;
  first: string;
  second: string;
  interactionNote?: string | null;
}

export const NO_INTERACTION: InteractionChoice = { interactionOn: false, first: "", second: "", interactionNote: null };

/** The `interaction` sent: both predictors chosen, different and still ticked; else null. */
export function interactionBody(p: InteractionChoice, features: string[]): [string, string] | null {
  return p.interactionOn && p.first && p.second && p.first !== p.second && features.includes(p.first) && features.includes(p.second)
    ? [p.first, p.second]
    : null;
}

/** The choice after the ticked predictors change: unticking a chosen one turns the interaction off and says why. */
export function afterTicks(p: InteractionChoice, features: string[], names: (n: string) => string): InteractionChoice {
  if (!p.interactionOn) return p;
  const gone = [p.first, p.second].filter((c) => c && !features.includes(c));
  if (gone.length === 0) return p;
  const list = gone.map(names).join(" and ");
  return {
    interactionOn: false, first: "", second: "",
    interactionNote: `The interaction was turned off because ${list} ${gone.length === 1 ? "is" : "are"} no longer a predictor. Tick the box to choose it again.`,
  };
}

/** The checkbox and the two predictor pickers of the linear and logistic panels. */
export function InteractionInputs({ value, onChange, predictors }: {
  value: InteractionChoice; onChange: (next: InteractionChoice) => void; predictors: PanelColumn[];
}) {
  return (
    <div className="stats-interaction">
      <label className="stats-check">
        <input type="checkbox" checked={value.interactionOn} onChange={(e) => onChange({ ...value, interactionOn: e.target.checked, interactionNote: null })} /> Test whether the effect of one predictor depends on another
      </label>
      <p className="hint">Tests one interaction against the model without it. Main effects then hold only where the other variable is 0 or at reference.</p>
      {value.interactionNote && <p className="warning">{value.interactionNote}</p>}
      {value.interactionOn && (
        <>
          <ColumnSelect label="First predictor" value={value.first} onChange={(v) => onChange({ ...value, first: v })} columns={predictors} placeholder="Choose a variable" />
          <ColumnSelect label="Second predictor" value={value.second} onChange={(v) => onChange({ ...value, second: v })} columns={predictors} placeholder="Choose a variable" />
        </>
      )}
    </div>
  );
}

/** "Interaction {A} x {B}: {test}, {F(df, df_resid) | chi-square(df)} = {statistic}, p {p}, n = {n} rows (...)." */
export function interactionLine(it: InteractionTest | null | undefined): string | null {
  if (!it) return null;
  const terms = it.terms;
  const stat = it.kind === "F" ? `F(${dfText(it.df)}, ${dfText(it.df_resid)})` : `chi-square(${dfText(it.df)})`;
  const p = formatP(it.p_value);
  return `Interaction ${terms[0] ?? ""} x ${terms[1] ?? ""}: ${it.test}, ${stat} = ${two(it.statistic)}, ${p === null ? "p = -" : `p ${p}`}, n = ${it.n} rows ` +
    (it.significant ? "(the interaction improves on the main-effects model)." : "(no clear improvement over the main-effects model).");
}
