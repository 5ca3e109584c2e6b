import { useState } from "react";
import { api } from "../api";
import { encodingNotice } from "./encodingNotice";
import { omittedStepText, recipeCount, type RefreshedSheet } from "./refreshSummary";

const idText = (id: string | number | null | undefined) => (id === null || id === undefined ? null : String(id));

/** Offers to re-apply the sheet's cleaning steps to its refreshed data. */
export function RecipeReapply({ sheet }: { sheet: RefreshedSheet }) {
  const [state, setState] = useState<{ done?: string; notice?: string | null; error?: string; busy?: boolean; gone?: boolean }>({});
  const k = recipeCount(sheet);
  const omitted = sheet.recipe_omitted ?? [];
  const total = k + omitted.length;
  if (state.gone) return null;

  const apply = async () => {
    setState({ busy: true });
    try {
      const reply = await api.post("/janitor/replay", {
        body: {
          source_dataset_id: idText(sheet.prior_dataset_id),
          target_dataset_name: sheet.dataset_name,
          target_dataset_id: idText(sheet.dataset_id),
          // After a refresh the source is the sheet itself: its steps from before the refresh.
          allow_same_dataset: true,
        },
      });
      const applied = reply?.applied ?? 0;
      const failed = reply?.failed ?? 0;
      setState({
        done: `Re-applied ${applied} step(s) from the previous version${failed ? `, ${failed} couldn't apply` : ""}. These steps are undoable from History.`,
        notice: encodingNotice(reply),
      });
    } catch (e) {
      setState({ error: e instanceof Error && e.message ? e.message : "Couldn't re-apply those steps." });
    }
  };

  const skip = () => {
    const body = { target_dataset_name: sheet.dataset_name ?? null, target_dataset_id: idText(sheet.dataset_id), steps_offered: k };
    // Declining only stops the offer coming back; a lost note changes nothing the user sees now.
    void api.post("/janitor/replay-decline", { body }).catch(() => {});
    setState({ gone: true });
  };

  if (state.done) {
    return (
      <div className="recipe-reapply">
        <p>{state.done}</p>
        {state.notice && <p className="muted">{state.notice}</p>}
      </div>
    );
  }
  return (
    <div className="recipe-reapply">
      <p>{omitted.length > 0 ? `You had ${total} steps on this sheet; ${k} can be re-applied.` : `You had ${k} step(s) on this sheet.`}</p>
      <p>Re-apply {k === 1 ? "it" : "them"} to the refreshed data?</p>
      {omitted.length > 0 && (
        <ul className="muted">{omitted.map((o, i) => <li key={i}>{omittedStepText(o)}</li>)}</ul>
      )}
      {state.error && <p className="refresh-error">{state.error}</p>}
      <button type="button" className="btn primary size-sm" disabled={state.busy} onClick={() => void apply()}>Apply</button>
      <button type="button" className="btn ghost size-sm" disabled={state.busy} onClick={skip}>Skip</button>
    </div>
  );
}
