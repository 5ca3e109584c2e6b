import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { api, queryClient, useApiQuery, type ApiComponents, type ReplyOf } from "../../shared/api";
import { SecondaryButton } from "../../shared/components/Buttons";
import { Banner } from "../../shared/components/Banner";
import { Spinner } from "../../shared/components/Spinner";
import { WatchToggle } from "../../shared/components/WatchToggle";
import {
  BAND_QUALIFIERS,
  beforeFix,
  compareLeftOut,
  cvMetricLabel,
  familyList,
  featureList,
  FAMILY_LABELS,
  inputsSummary,
  modelOrigin,
  scopeComparison,
  tileBand,
  trainingScopeNote,
  versusBest,
  type DeepRun,
  type SavedModel,
} from "./predictRules";
import { QuickReport } from "./Reports";
import { UseModel } from "./use/UseModel";

type CompareReply = ReplyOf<"post", "/automl/deep/compare">;
type ChampionChallenger = ReplyOf<"get", "/sandbox/champion-challenger">;
type Side = NonNullable<ChampionChallenger["champion"]>;

/** A quick model records how it was trained; a search's champion records it in the champion instead. */
const isQuickProvenance = (p: SavedModel["provenance"]): p is ApiComponents["schemas"]["QuickProvenance"] => "split_reason" in p;

const when = (iso: string | undefined | null) => (iso ? new Date(iso).toLocaleDateString() : "-");

/** Which model is the newer one and which the older, in the words the note uses. */
export function championWhen(cc: Pick<ChampionChallenger, "champion" | "challenger">): string {
  const own = (side: Side | null) => side?.triggered_by === "pretrain_baseline";
  if (own(cc.champion)) return "Champion is ORVEN's own quick baseline, not something you trained";
  if (own(cc.challenger)) return "Challenger is ORVEN's own quick baseline, not something you trained";
  return `Champion trained ${when(cc.champion?.trained_at)} · challenger trained ${when(cc.challenger?.trained_at)}`;
}

function ChampionNote({ dataset, datasetId, project, target }: { dataset: string; datasetId?: string | null; project: string | null; target: string }) {
  const read = useApiQuery("/sandbox/champion-challenger", { params: { query: { dataset_name: dataset, target_column: target, project_id: project ?? undefined } } });
  // Without the comparison there is simply no note.
  const cc = read.error ? null : read.data;
  if (!cc) return null;
  const watch = datasetId ? <WatchToggle kind="model_accuracy" datasetId={datasetId} datasetName={dataset} metric="this model's accuracy" screen="predict_champion" /> : null;
  let text: string;
  if (cc.status === "insufficient") text = "No comparison yet: train this target again and ORVEN will show how the new model compares.";
  else if (!cc.comparable)
    text = `A newer model was trained ${when(cc.challenger?.trained_at)}, but it can't be compared to the previous one (trained ${when(cc.champion?.trained_at)}): their scores come from different validation methods.`;
  else
    text = `${(cc.metric ?? "").toUpperCase()} moved ${(cc.from_score ?? 0).toFixed(3)} → ${(cc.to_score ?? 0).toFixed(3)}${cc.within_noise ? " (within normal variation)" : ""}. ${championWhen(cc)}`;
  const scopes = cc.status === "insufficient" ? null : scopeComparison(cc.champion?.scope, cc.challenger?.scope);
  return (
    <div className="predict-champion" data-testid="champion-note">
      <p className="predict-muted">{text}</p>
      {scopes && <p className="predict-muted">{scopes}</p>}
      {watch}
    </div>
  );
}

function CompareSearches({ compared }: { compared: CompareReply }) {
  const best = compared.runs.find((x) => x.run_id === compared.best_run_id);
  const done = compared.runs.filter((r) => !compared.not_finalized.includes(r.run_id));
  const left = compareLeftOut(compared.runs, compared.not_finalized);
  const failed = compared.runs.filter((r) => r.status === "error");
  const reference = best ?? done[0];
  const named = (r: CompareReply["runs"][number]) => `${r.target_column} search from ${when(r.created_at)}`;
  const scopes = done
    .filter((r) => r !== reference)
    .map((r) => ({ run: r, text: scopeComparison(reference?.scope, r.scope) }))
    .filter((x): x is { run: CompareReply["runs"][number]; text: string } => x.text !== null);
  const same = Object.values(compared.feature_diff).every((d) => d.only_here.length === 0 && d.missing_vs_common.length === 0);
  return (
    <section data-testid="compare-searches">
      <h3>Compare searches</h3>
      {left.unfinished && <p>{left.unfinished}</p>}
      {left.failed && (
        <div>
          <p>{left.failed}</p>
          <ul>
            {failed.map((r) => (
              <li key={r.run_id}>{r.error_hint ?? "It stopped with an unexpected error before finishing."}</li>
            ))}
          </ul>
        </div>
      )}
      {left.none ? (
        <p>{left.none}</p>
      ) : (
        <>
          <table className="predict-table">
            <thead>
              <tr>
                <th>Predicts</th>
                <th>Best model</th>
                <th>Score</th>
                <th>vs. best in this comparison</th>
                <th>Search effort</th>
              </tr>
            </thead>
            <tbody>
              {done.map((r) => {
                const band = r.metric && r.score != null ? tileBand(r.metric, r.score) : null;
                return (
                  <tr key={r.run_id}>
                    <td>{r.target_column}</td>
                    <td>{FAMILY_LABELS[r.family ?? ""] ?? r.family}</td>
                    <td>
                      {cvMetricLabel(r.metric)} {r.score != null ? r.score.toFixed(3) : ""}
                      {band && <span className={`predict-band predict-band-${band}`}> {BAND_QUALIFIERS[band]}</span>}
                    </td>
                    <td>{versusBest(r, best)}</td>
                    <td>
                      {r.n_folds}-fold · {familyList(r.families ?? [])}
                      {r.autofe ? " · +engineered features" : ""}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          {scopes.map(({ run, text }) => (
            <p key={run.run_id} className="predict-muted">
              {named(run)}: {text}
            </p>
          ))}
          <h4>Feature selection</h4>
          {same ? (
            <p>Every search kept the same features.</p>
          ) : (
            <>
              <p>Kept by every search: {compared.common_kept_features.join(", ")}</p>
              <ul>
                {Object.entries(compared.feature_diff).map(([id, d]) => {
                  const r = compared.runs.find((x) => x.run_id === id);
                  const parts = [d.only_here.length ? `only this one kept ${d.only_here.join(", ")}` : "", d.missing_vs_common.length ? `dropped ${d.missing_vs_common.join(", ")} that others kept` : ""].filter(Boolean);
                  return parts.length ? (
                    <li key={id}>
                      {r ? named(r) : id}: {parts.join("; ")}
                    </li>
                  ) : null;
                })}
              </ul>
            </>
          )}
        </>
      )}
    </section>
  );
}

export function ModelsTab({
  dataset,
  onViewRun,
  preselect,
  project = null,
  onRetrain,
}: {
  dataset: string;
  onViewRun: (run: DeepRun) => void;
  preselect?: string | null;
  project?: string | null;
  /** Opens Train for this outcome, remembered as the one to predict. */
  onRetrain?: (target: string) => void;
}) {
  const saved = useQuery(
    {
      queryKey: ["sandbox-models", dataset],
      queryFn: async ({ signal }) => {
        const [meta, deep] = await Promise.all([
          api.get("/sandbox/model-meta", { params: { query: { dataset_name: dataset } }, signal }),
          api.get("/automl/deep", { params: { query: { dataset_name: dataset } }, signal }),
        ]);
        return { models: meta.models, ambiguous: meta.ambiguous, runs: deep.runs };
      },
    },
    queryClient,
  );
  const models = saved.data?.models ?? null;
  const ambiguous = saved.data?.ambiguous ?? false;
  const runs: DeepRun[] = saved.data?.runs ?? [];
  const error = saved.error ? saved.error.message || "Could not load your models." : null;
  const [showAll, setShowAll] = useState(false);
  const [ticked, setTicked] = useState<string[]>([]);
  const [compared, setCompared] = useState<CompareReply | null>(null);
  const [compareError, setCompareError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(preselect ?? null);


  if (error) return <Banner variant="danger">{error}</Banner>;
  if (models === null) return <Spinner label="Loading your models…" />;
  if (!models.length && !runs.length) {
    return ambiguous ? (
      <div className="predict-empty">
        <h3>Models for this dataset exist in more than one project</h3>
        <p>Open the dataset from its project to see them.</p>
      </div>
    ) : (
      <div className="predict-empty">
        <h3>No saved models yet</h3>
        <p>Build one from the Train tab and it will show up here to re-use.</p>
      </div>
    );
  }
  const shown = showAll ? runs : runs.slice(0, 8);
  const selected = models.find((m) => m.model_path === chosen) ?? models[0];
  const origin = selected ? modelOrigin(selected.project_id, selected.project_name, project) : null;
  const savedReport = selected ? (
    selected.kind === "quick" ? (
              <QuickReport
                result={{
                  task_type: selected.task_type,
                  metrics: selected.metrics,
                  feature_importance: selected.feature_importance ?? [],
                  class_labels: selected.class_labels,
                  quality: selected.quality,
                }}
                dataset={dataset}
                outcome={selected.target_column}
              />
            ) : (
              <p>
                Deep Analysis champion: {FAMILY_LABELS[selected.champion?.family ?? ""] ?? selected.champion?.family}, cross-validated {selected.champion?.cv_metric}{" "}
                {selected.champion?.cv_score?.toFixed(3)}
              </p>
            )
  ) : null;
  const compare = () => {
    setCompareError(null);
    api
      .post("/automl/deep/compare", { body: { run_ids: ticked } })
      .then(setCompared)
      .catch(() => setCompareError("Could not compare these searches"));
  };
  return (
    <div className="predict-models">
      {runs.length > 0 && (
        <section>
          <h3>Past searches ({runs.length})</h3>
          <table className="predict-table">
            <thead>
              <tr>
                <th />
                <th>Predicts</th>
                <th>Status</th>
                <th>When</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {shown.map((r) => (
                <tr key={r.run_id}>
                  <td>
                    <input
                      type="checkbox"
                      aria-label={`Select ${r.target_column} search from ${when(r.created_at)} to compare`}
                      checked={ticked.includes(r.run_id)}
                      onChange={(e) => setTicked((t) => (e.target.checked ? [...t, r.run_id] : t.filter((x) => x !== r.run_id)))}
                    />
                  </td>
                  <td>{r.target_column}</td>
                  <td>{r.status}</td>
                  <td>{when(r.created_at)}</td>
                  <td>{r.status === "complete" && <SecondaryButton onClick={() => onViewRun(r)}>View →</SecondaryButton>}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {runs.length > 8 &&
            (showAll ? (
              <p>
                Showing all {runs.length}. <button onClick={() => setShowAll(false)}>Show fewer</button>
              </p>
            ) : (
              <p>
                Showing the 8 most recent of {runs.length}. <button onClick={() => setShowAll(true)}>Show all</button>
              </p>
            ))}
          {ticked.length >= 2 && <SecondaryButton onClick={compare}> Compare selected ({ticked.length})</SecondaryButton>}
          {compareError && <Banner variant="danger">{compareError}</Banner>}
          {compared && <CompareSearches compared={compared} />}
        </section>
      )}
      {selected && (
        <section data-testid="saved-model">
          {models.length > 1 && (
            <label>
              Which saved model{" "}
              <select value={selected.model_path} onChange={(e) => setChosen(e.target.value)}>
                {models.map((m) => (
                  <option key={m.model_path} value={m.model_path}>
                    Predicts {m.target_column} ({inputsSummary(featureList(m.feature_columns))}) · trained {when(m.trained_at)}
                  </option>
                ))}
              </select>
            </label>
          )}
          <h3>Saved model</h3>
          <p>
            Predicts {selected.target_column}
            {origin && ` · ${origin}`} · Trained on {selected.trained_on ?? dataset} · {inputsSummary(featureList(selected.feature_columns))}
          </p>
          {beforeFix(selected.trained_at) && (
            <Banner variant="warning">This model was trained before a correctness fix on July 16, 2026: its predictions may be inaccurate. Retrain it to get corrected results.</Banner>
          )}
          <p className="predict-muted">For a simpler, correlation-based view of {selected.target_column}, open Factor Finder</p>
          <ChampionNote dataset={dataset} datasetId={selected.dataset_id} project={project} target={selected.target_column} />
          <UseModel
            key={selected.model_path}
            initialView="report"
            onRetrain={onRetrain ? () => onRetrain(selected.target_column) : undefined}
            report={savedReport}
            dataset={dataset}
            target={selected.target_column}
            modelPath={selected.model_path}
            project={project}
            datasetId={selected.dataset_id}
            trainingScope={trainingScopeNote(selected.champion?.scope ?? (isQuickProvenance(selected.provenance) ? selected.provenance.scope : null))}
          />
        </section>
      )}
    </div>
  );
}
