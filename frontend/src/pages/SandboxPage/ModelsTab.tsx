import { useEffect, useState } from "react";
import { SecondaryButton } from "../../shared/components/Buttons";
import { Banner } from "../../shared/components/Banner";
import { Spinner } from "../../shared/components/Spinner";
import { WatchToggle } from "../../shared/components/WatchToggle";
import { getJson, listDeep, postJson, type DeepRun, type SavedModel } from "./api";
import { featureList, FAMILY_LABELS, inputsSummary } from "./predictRules";
import { QuickReport } from "./Reports";
import { UseModel } from "./use/UseModel";

interface CompareReply {
  runs: { run_id: string; target_column: string; family: string | null; metric: string | null; score: number | null; n_folds: number | null; families: string[] | null; autofe: boolean; status: string; error_hint: string | null }[];
  best_run_id: string | null;
  common_kept_features: string[];
  feature_diff: Record<string, { only_here: string[]; missing_vs_common: string[] }>;
  not_finalized: string[];
}

interface ChampionChallenger {
  status: string;
  comparable: boolean;
  within_noise: boolean | null;
  metric: string | null;
  from_score: number | null;
  to_score: number | null;
  champion: { trained_at: string; triggered_by: string } | null;
  challenger: { trained_at: string; triggered_by: string } | null;
}

const when = (iso: string | undefined | null) => (iso ? new Date(iso).toLocaleDateString() : "-");

function ChampionNote({ dataset, datasetId, target }: { dataset: string; datasetId?: string | null; target: string }) {
  const [cc, setCc] = useState<ChampionChallenger | null>(null);
  useEffect(() => {
    let live = true;
    getJson<ChampionChallenger>(`/sandbox/champion-challenger?dataset_name=${encodeURIComponent(dataset)}&target_column=${encodeURIComponent(target)}`)
      .then((d) => live && setCc(d))
      .catch(() => live && setCc(null));
    return () => {
      live = false;
    };
  }, [dataset, target]);
  if (!cc) return null;
  const watch = datasetId ? <WatchToggle kind="model_accuracy" datasetId={datasetId} datasetName={dataset} metric="this model's accuracy" /> : null;
  if (cc.status === "insufficient")
    return (
      <>
        <p className="predict-muted">No comparison yet: train this target again and ORVEN will show how the new model compares.</p>
        {watch}
      </>
    );
  if (!cc.comparable)
    return (
      <p className="predict-muted">
        A newer model was trained {when(cc.challenger?.trained_at)}, but it can't be compared to the previous one (trained {when(cc.champion?.trained_at)}): their scores come from different validation methods.
      </p>
    );
  return (
    <>
    {watch}
    <p className="predict-muted">
      {(cc.metric ?? "").toUpperCase()} moved {(cc.from_score ?? 0).toFixed(3)} → {(cc.to_score ?? 0).toFixed(3)}
      {cc.within_noise ? " (within normal variation)" : ""}. Champion trained {when(cc.champion?.trained_at)} · challenger trained {when(cc.challenger?.trained_at)}
    </p>
    </>
  );
}

export function ModelsTab({ dataset, onViewRun, preselect, project = null }: { dataset: string; onViewRun: (run: DeepRun) => void; preselect?: string | null; project?: string | null }) {
  const [models, setModels] = useState<SavedModel[] | null>(null);
  const [ambiguous, setAmbiguous] = useState(false);
  const [runs, setRuns] = useState<DeepRun[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [ticked, setTicked] = useState<string[]>([]);
  const [compared, setCompared] = useState<CompareReply | null>(null);
  const [compareError, setCompareError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(preselect ?? null);

  useEffect(() => {
    let live = true;
    setModels(null);
    Promise.all([getJson<{ models: SavedModel[]; ambiguous: boolean }>(`/sandbox/model-meta?dataset_name=${encodeURIComponent(dataset)}`), listDeep(dataset)])
      .then(([meta, deep]) => {
        if (!live) return;
        setModels(meta.models ?? []);
        setAmbiguous(Boolean(meta.ambiguous));
        setRuns(deep.runs ?? []);
      })
      .catch((e: unknown) => live && setError(e instanceof Error ? e.message : "Could not load your models."));
    return () => {
      live = false;
    };
  }, [dataset]);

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
  const unfinished = compared ? compared.runs.filter((r) => compared.not_finalized.includes(r.run_id) && r.status !== "error") : [];
  const selected = models.find((m) => m.model_path === chosen) ?? models[0];
  const compare = () => {
    setCompareError(null);
    postJson<CompareReply>("/automl/deep/compare", { run_ids: ticked })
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
          {compared && (
            <section data-testid="compare-searches">
              <h3>Compare searches</h3>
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
                  {compared.runs
                    .filter((r) => !compared.not_finalized.includes(r.run_id))
                    .map((r) => {
                      const best = compared.runs.find((x) => x.run_id === compared.best_run_id);
                      const vs =
                        r.run_id === compared.best_run_id
                          ? "Best here"
                          : best && best.target_column !== r.target_column
                            ? `Not directly comparable: predicts ${r.target_column}, not ${best.target_column}`
                            : best && r.score != null && best.score != null && best.metric === r.metric
                              ? `${r.score - best.score >= 0 ? "+" : ""}${(r.score - best.score).toFixed(3)}`
                              : "Not directly comparable: no comparable score";
                      return (
                        <tr key={r.run_id}>
                          <td>{r.target_column}</td>
                          <td>{FAMILY_LABELS[r.family ?? ""] ?? r.family}</td>
                          <td>
                            {r.metric} {r.score != null ? r.score.toFixed(3) : ""}
                          </td>
                          <td>{vs}</td>
                          <td>
                            {r.n_folds}-fold · {(r.families ?? []).map((f) => FAMILY_LABELS[f] ?? f).join(", ")}
                            {r.autofe ? " · +engineered features" : ""}
                          </td>
                        </tr>
                      );
                    })}
                </tbody>
              </table>
              <h4>Feature selection</h4>
              {Object.values(compared.feature_diff).every((d) => d.only_here.length === 0 && d.missing_vs_common.length === 0) ? (
                <p>Every search kept the same features.</p>
              ) : (
                <>
                  <p>Kept by every search: {compared.common_kept_features.join(", ")}</p>
                  <ul>
                    {Object.entries(compared.feature_diff).map(([id, d]) => (
                      <li key={id}>
                        {compared.runs.find((r) => r.run_id === id)?.target_column}: {d.only_here.length ? `only this one kept ${d.only_here.join(", ")}` : ""}
                        {d.only_here.length && d.missing_vs_common.length ? "; " : ""}
                        {d.missing_vs_common.length ? `dropped ${d.missing_vs_common.join(", ")} that others kept` : ""}
                      </li>
                    ))}
                  </ul>
                </>
              )}
              {compared.runs.filter((r) => r.status === "error").length > 0 && (
                <div>
                  <p>
                    {compared.runs.filter((r) => r.status === "error").length} of your selected search(es) failed and can’t be compared:
                  </p>
                  <ul>
                    {compared.runs
                      .filter((r) => r.status === "error")
                      .map((r) => (
                        <li key={r.run_id}>{r.error_hint ?? "It stopped with an unexpected error before finishing."}</li>
                      ))}
                  </ul>
                </div>
              )}
              {unfinished.length > 0 && (
                <p>
                  {unfinished.length} of your selected searches {unfinished.length === 1 ? "hasn't finished yet, so it isn't" : "haven't finished yet, so they aren't"} included below.
                </p>
              )}
            </section>
          )}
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
            Predicts {selected.target_column} · Trained on {selected.trained_on ?? dataset} · {inputsSummary(featureList(selected.feature_columns))}
          </p>
          {selected.kind === "quick" ? (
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
          )}
          <p className="predict-muted">For a simpler, correlation-based view of {selected.target_column}, open Factor Finder</p>
          <ChampionNote dataset={dataset} datasetId={selected.dataset_id} target={selected.target_column} />
          <UseModel key={selected.model_path} dataset={dataset} target={selected.target_column} modelPath={selected.model_path} project={project} datasetId={selected.dataset_id} />
        </section>
      )}
    </div>
  );
}
