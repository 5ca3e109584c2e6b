import { columnChangeText, notRefreshedText, recipeCount, refreshHeading, rowDeltaText, type RefreshSummaryData } from "./refreshSummary";
import { RecipeReapply } from "./RecipeReapply";
import { TemplateRerun } from "./TemplateRerun";

/** What a refresh changed, sheet by sheet, with what can be re-run on the new rows. */
export function RefreshSummary({ summary }: { summary: RefreshSummaryData }) {
  const sheets = summary.refreshed ?? [];
  return (
    <section className="refresh-summary">
      <h4>{refreshHeading(summary)}</h4>
      {sheets.map((s, i) => (
        <div key={`${s.dataset_id ?? i}`} className="refresh-sheet">
          {sheets.length > 1 && <strong>{s.sheet_name ?? s.dataset_name}</strong>}
          <p>{rowDeltaText(s)}</p>
          <p>{columnChangeText(s)}</p>
          {(s.encoding_warnings ?? []).map((w, j) => <p key={j} className="muted">{w}</p>)}
          {s.missing_codes_notice && <p className="muted">{s.missing_codes_notice}</p>}
          {(s.templates?.length ?? 0) > 0 && <TemplateRerun sheet={s} />}
          {(recipeCount(s) > 0 || (s.recipe_omitted?.length ?? 0) > 0) && <RecipeReapply sheet={s} />}
        </div>
      ))}
      {(summary.errors ?? []).map((e, i) => <p key={i} className="refresh-error">{e.sheet_name}: {e.error}</p>)}
      {(summary.not_attempted?.length ?? 0) > 0 && <p>{notRefreshedText(summary.not_attempted!)}</p>}
    </section>
  );
}
