import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState } from "react";
import { api, queryClient, type BodyOf } from "../../../shared/api";
import { PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { waitForJob } from "../../../shared/jobs/waitForJob";
import { Select } from "../../../shared/components/Select";
import { ChartView } from "../../../shared/charts/ChartView";
import "./forecast.css";
import { readStored } from "../../../shared/storage";
import {
  FAMILIES,
  FAMILY_KEY,
  HORIZON_KEY,
  HORIZON_MAX,
  HORIZON_MIN,
  PERIODS,
  SEASONS,
  SEASON_KEY,
  STATISTICS,
  WINDOWS,
  WINDOWS_KEY,
  asksToCombine,
  baselineText,
  forecastJobEnd,
  codesLeftOut,
  combineSummary,
  detectedSeason,
  errorPct,
  forecastSpec,
  keepChoice,
  storedChoice,
  storedHorizon,
  tooLongToFit,
  type ForecastResult,
} from "./forecastRules";
import { isNumericType } from "../../../shared/columns/dtypes";

const AUTO = "auto";
const windowsText = (n: number) => `${n} rolling window${n === 1 ? "" : "s"}`;

/** The dataset's date columns and the number columns a forecast can project. */
async function readForecastColumns(dataset: string, signal: AbortSignal): Promise<{ dates: string[]; numbers: string[] }> {
  const [dates, schema] = await Promise.all([
    api.get("/forecast/detect", { params: { query: { dataset_name: dataset } }, signal }),
    api.get("/janitor/schema", { params: { query: { dataset } }, signal }),
  ]);
  const types = schema.columns ?? {};
  const derived = schema.derived ?? {};
  // ORVEN's encoded copies are not the user's columns to forecast.
  return { dates: dates.columns ?? [], numbers: Object.keys(types).filter((n) => isNumericType(types[n]) && derived[n] !== true) };
}

/** Projects a number column of the dataset forward in time. */
export function ForecastTab({ dataset }: { dataset: string }) {
  const columns = useQuery({ queryKey: ["forecast-columns", dataset], queryFn: ({ signal }) => readForecastColumns(dataset, signal) }, queryClient);
  const dateCols = columns.data?.dates ?? null;
  const numeric = columns.data?.numbers ?? null;
  const loadError = columns.error ? columns.error.message || "Could not read this dataset's columns." : null;
  // The columns picked on this dataset; until one is, the first date and the remembered or first number.
  const [picked, setPicked] = useState<{ dataset: string; date?: string; target?: string }>({ dataset });
  const mine = picked.dataset === dataset ? picked : { dataset };
  const remembered = readStored(`orven-predict-target:${dataset}`);
  const dateCol = mine.date ?? dateCols?.[0] ?? "";
  const target = mine.target ?? (remembered && numeric?.includes(remembered) ? remembered : (numeric?.[0] ?? ""));
  const setDateCol = (date: string) => setPicked({ ...mine, date });
  const setTarget = (value: string) => setPicked({ ...mine, target: value });
  const [horizon, setHorizon] = useState(storedHorizon);
  const [season, setSeason] = useState(() => storedChoice(SEASON_KEY, SEASONS, AUTO));
  const [family, setFamily] = useState(() => storedChoice(FAMILY_KEY, FAMILIES, "auto"));
  const [windows, setWindows] = useState(() => storedChoice(WINDOWS_KEY, WINDOWS, "1"));
  const [showFitted, setShowFitted] = useState(false);
  const [combining, setCombining] = useState(false);
  const [period, setPeriod] = useState("month");
  const [statistic, setStatistic] = useState("total");
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ForecastResult | null>(null);
  const [ranFor, setRanFor] = useState("");


  const chooseDate = (v: string) => {
    setDateCol(v);
    setCombining(false);
  };
  const chooseTarget = (v: string) => {
    setTarget(v);
    setCombining(false);
  };

  const follow = useRef<AbortController | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ percent: number; message: string } | null>(null);
  useEffect(() => () => follow.current?.abort(), []);

  const run = async () => {
    setRunning(true);
    setError(null);
    setProgress(null);
    const watch = new AbortController();
    follow.current?.abort();
    follow.current = watch;
    try {
      const body: BodyOf<"post", "/forecast/run"> = {
        dataset_name: dataset,
        date_col: dateCol,
        target_col: target,
        horizon,
        season_length: season === AUTO ? null : Number(season),
        model_family: family,
        n_windows: Number(windows),
      };
      if (combining) Object.assign(body, { aggregate_period: period, aggregate_stat: statistic });
      const id = (await api.post("/forecast/run", { body }))?.job_id;
      if (!id) throw new Error("The forecast did not start.");
      setJobId(id);
      const end = await waitForJob(id, {
        kind: "forecast",
        signal: watch.signal,
        intervalMs: 1_000,
        onProgress: (percent, message) => setProgress({ percent, message }),
      });
      if (watch.signal.aborted) return;
      const outcome = forecastJobEnd(end);
      if (outcome.result) {
        setResult(outcome.result);
        setRanFor(target);
      } else {
        setError(outcome.error);
      }
    } catch (e) {
      const text = e instanceof Error ? e.message : String(e);
      // A series too long to fit point by point is offered the same combining.
      if (asksToCombine(text) || tooLongToFit(text)) setCombining(true);
      setError(`Forecast couldn't run. ${text}`);
    } finally {
      if (follow.current === watch) {
        setRunning(false);
        setJobId(null);
      }
    }
  };

  const stop = () => {
    if (!jobId) return;
    api.post("/forecast/run/{job_id}/stop", { params: { path: { job_id: jobId } } }).catch((e: unknown) =>
      setError(`Couldn't stop the forecast. ${e instanceof Error ? e.message : String(e)}`),
    );
  };

  const spec = useMemo(() => (result ? forecastSpec(result, ranFor, showFitted) : null), [result, ranFor, showFitted]);
  if (loadError) return <p className="forecast-error" role="alert">{loadError}</p>;
  if (dateCols === null || numeric === null) return <p className="predict-muted">Loading columns…</p>;

  return (
    <div className="forecast-tab">
      <div className="forecast-form">
        {dateCols.length ? (
          <Select label="Date column" value={dateCol} onChange={(e) => chooseDate(e.target.value)} options={dateCols.map((c) => ({ value: c, label: c }))} />
        ) : (
          <p className="predict-muted">No date columns detected</p>
        )}
        <p className="predict-muted">The date or time each row was measured</p>
        {numeric.length ? (
          <Select label="What to forecast" value={target} onChange={(e) => chooseTarget(e.target.value)} options={numeric.map((c) => ({ value: c, label: c }))} />
        ) : (
          <p className="predict-muted">No numeric columns</p>
        )}
        <p className="predict-muted">The number you want to project forward</p>
        <label className="forecast-horizon">
          How far ahead: {horizon} periods
          <input
            type="range"
            min={HORIZON_MIN}
            max={HORIZON_MAX}
            value={horizon}
            aria-label="How far ahead"
            onChange={(e) => {
              const v = Number(e.target.value);
              setHorizon(v);
              keepChoice(HORIZON_KEY, String(v));
            }}
          />
        </label>
        <p className="predict-muted">
          ORVEN compares several models and automatically accounts for the seasonal cycle implied by your data's dates, such as a 12-month cycle for monthly data. Open Advanced to see or override what it assumed.
        </p>
        <details className="forecast-advanced">
          <summary>Advanced</summary>
          <Select
            label="Seasonality"
            value={season}
            onChange={(e) => {
              setSeason(e.target.value);
              keepChoice(SEASON_KEY, e.target.value === AUTO ? null : e.target.value);
            }}
            options={[{ value: AUTO, label: `Auto${detectedSeason(result?.season_length_inferred)}` }, ...SEASONS]}
          />
          <Select
            label="Model family"
            value={family}
            onChange={(e) => {
              setFamily(e.target.value);
              keepChoice(FAMILY_KEY, e.target.value);
            }}
            options={FAMILIES}
          />
          <Select
            label="Backtest windows"
            value={windows}
            onChange={(e) => {
              setWindows(e.target.value);
              keepChoice(WINDOWS_KEY, e.target.value);
            }}
            options={WINDOWS}
          />
          <label className="forecast-check">
            <input type="checkbox" checked={showFitted} onChange={(e) => setShowFitted(e.target.checked)} /> Show fitted values
          </label>
          <p className="predict-muted">Overlay actual vs. fitted on chart</p>
        </details>
        {combining && (
          <fieldset className="forecast-combine">
            <legend>Combine rows that share a date into one value per period</legend>
            <Select label="Period" value={period} onChange={(e) => setPeriod(e.target.value)} options={PERIODS} />
            <Select label="Value for each period" value={statistic} onChange={(e) => setStatistic(e.target.value)} options={STATISTICS} />
          </fieldset>
        )}
        <PrimaryButton onClick={run} disabled={running || !dateCol || !target}>
          {running ? "Running…" : "Run Forecast"}
        </PrimaryButton>
        {running && (
          <div className="forecast-progress">
            <p className="predict-muted">Running forecast… first run may take ~30 seconds (model warmup)</p>
            {progress && (
              <>
                <progress max={100} value={progress.percent} aria-label="Forecast progress" />
                {progress.message && <p className="predict-muted">{progress.message}</p>}
              </>
            )}
            {jobId && <SecondaryButton onClick={stop}>Stop</SecondaryButton>}
          </div>
        )}
        {error && (
          <p className="forecast-error" role="alert">
            {error}
          </p>
        )}
      </div>
      {result && spec && (
        <div className="forecast-result">
          {result.aggregation && <p>{combineSummary(result.aggregation, ranFor)}</p>}
          {!result.aggregation && (result.codes_left_out ?? 0) > 0 && <p>{codesLeftOut(result.codes_left_out ?? 0)}</p>}
          <p>{baselineText(result.baseline_comparison)}</p>
          <ChartView spec={spec} minHeight={320} ariaLabel={`Forecast of ${ranFor}`} />
          <h3>Model accuracy (backtested)</h3>
          <p className="predict-muted">
            {windowsText(result.n_windows ?? Number(windows))} · lower is better
          </p>
          <table className="forecast-accuracy">
            <thead>
              <tr>
                <th>Model</th>
                <th>Error (MAPE)</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {result.leaderboard.map((row) => (
                <tr key={row.model}>
                  <td>{row.label ?? row.model}</td>
                  <td>{errorPct(row)}</td>
                  <td>{row.model === result.champion ? "Champion (most accurate)" : ""}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="predict-muted">First run may take ~30 seconds due to model warmup</p>
        </div>
      )}
    </div>
  );
}
