import { useEffect, useMemo, useState } from "react";
import { CartesianGrid, Legend, Line, LineChart, ReferenceLine, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { api, refusalText, type ReplyOf, useApiQuery } from "../../../shared/api";
import { withoutHelperColumns } from "../../../shared/columns/helperColumns";
import { useColumnDisplayName } from "../../../shared/columns/useColumnHeaders";
import { count } from "../columns/columnsRules";
import { DistributionBars } from "../DistributionBars";
import { distinctLabel, keywordSize, trendDescription } from "./textRules";
import { ThemesSection } from "./ThemesSection";
import { WeightNote } from "./WeightNote";

type Result = ReplyOf<"post", "/nlp/analyze">;
type Trend = ReplyOf<"post", "/nlp/trend">;
const FREQS = ["week", "month", "quarter", "year"] as const;

export function TextView({ dataset }: { dataset: string }) {
  const label = useColumnDisplayName(dataset);
  const [picked, setColumn] = useState("");
  const [pickedDate, setDateColumn] = useState("");
  const [freq, setFreq] = useState<Trend["freq"]>("month");
  const [result, setResult] = useState<Result | null>(null);
  const [warm, setWarm] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [trend, setTrend] = useState<Trend | null>(null);
  const [charting, setCharting] = useState(false);
  const [trendError, setTrendError] = useState<string | null>(null);

  const byName = { query: { dataset_name: dataset } };
  const detect = useApiQuery("/nlp/detect", { params: byName });
  // Without the date columns there is no trend to draw.
  const dates = useApiQuery("/forecast/detect", { params: byName });
  const detectError = detect.error !== null;
  const textCols = useMemo(() => (detect.data ? withoutHelperColumns(detect.data.columns) : null), [detect.data]);
  const dateCols = useMemo(() => withoutHelperColumns((dates.error ? null : dates.data?.columns) ?? []), [dates.data, dates.error]);
  const column = textCols?.includes(picked) ? picked : (textCols?.[0] ?? "");
  const dateColumn = dateCols.includes(pickedDate) ? pickedDate : (dateCols[0] ?? "");

  useEffect(() => {
    setResult(null);
    setTrend(null);
  }, [dataset]);

  if (detectError)
    return (
      <p role="alert">
        Could not check this dataset for text columns.{" "}
        <button type="button" className="btn ghost size-sm" onClick={detect.reload}>
          Retry
        </button>
      </p>
    );
  if (textCols === null) return <p className="muted">Loading…</p>;
  if (textCols.length === 0)
    return (
      <div className="cp-empty">
        <p>No text columns detected in this dataset.</p>
        <p className="muted">Columns need avg word count &gt; 3 and unique ratio &gt; 50%.</p>
      </div>
    );

  const analyze = async () => {
    setBusy(true);
    setError(null);
    setWarm(null);
    api.get("/nlp/model-status").then((b) => setWarm(Boolean(b.warm)), () => setWarm(false));
    try {
      setResult(await api.post("/nlp/analyze", { body: { dataset_name: dataset, text_column: column } }));
    } catch (e) {
      setError(refusalText(e, "Analysis failed"));
    } finally {
      setBusy(false);
    }
  };
  const showTrend = async () => {
    setCharting(true);
    setTrendError(null);
    try {
      setTrend(await api.post("/nlp/trend", { body: { dataset_name: dataset, text_column: column, date_column: dateColumn, freq } }));
    } catch (e) {
      setTrendError(refusalText(e, "Trend failed"));
    } finally {
      setCharting(false);
    }
  };
  const s = result?.sentiment;
  const best = result?.keywords?.[0]?.score ?? 1;
  const pct = (v: number | null) => `${((v ?? 0) * 100).toFixed(1)}%`;
  return (
    <div className="cp-text">
      <div className="cp-text-controls">
        <label>
          Text Column{" "}
          <select value={column} onChange={(e) => setColumn(e.target.value)}>
            {textCols.map((c) => (
              <option key={c} value={c}>
                {distinctLabel(c, textCols, label)}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="btn primary size-sm" disabled={busy || !column} onClick={() => void analyze()}>
          {busy ? "Analyzing…" : "Analyze"}
        </button>
      </div>
      {busy && warm !== null && <p className="muted">{warm ? "Analyzing text. This is usually quick." : "Loading the language model. The first run can take a few minutes."}</p>}
      {error && <p role="alert">{error}</p>}
      {result && (
        <section className="cp-text-result">
          {result.sample_notice?.text && <p className="muted">{result.sample_notice.text}</p>}
          {s && typeof s.compound_mean === "number" && (
            <>
              <h3>Sentiment{s.weighted ? " (weighted)" : ""}</h3>
              <WeightNote r={result} applied={Boolean(s.weighted)} label={label} />
              <div className="cp-sentiment-bar" aria-hidden>
                <span className="pos" style={{ width: pct(s.positive_pct) }} />
                <span className="neu" style={{ width: pct(s.neutral_pct) }} />
                <span className="neg" style={{ width: pct(s.negative_pct) }} />
              </div>
              <p>
                {pct(s.positive_pct)} positive · {pct(s.neutral_pct)} neutral · {pct(s.negative_pct)} negative · mean compound: {s.compound_mean.toFixed(3)}
              </p>
            </>
          )}
          <h3>Keywords</h3>
          <p className="cp-cloud">
            {(result.keywords ?? []).map((k) => (
              <span key={k.keyword} style={{ fontSize: keywordSize(k.score, best) }} title={`Appeared in ${count(k.doc_freq, "response")}`}>
                {k.keyword}{" "}
              </span>
            ))}
          </p>
          <h3>Topics</h3>
          {(result.topics ?? []).length === 0 ? (
            <p className="muted">{result.topics_notice || "Topics could not be distinguished: try a larger dataset."}</p>
          ) : (
            <>
              {(result.topics_outlier_count ?? 0) > 0 && (
                <p className="muted">
                  {result.topics_outlier_count} of {count(result.row_count ?? 0, "response")} ({((result.topics_outlier_share ?? 0) * 100).toFixed(1)}%) did not fit any topic well and are not shown below.
                </p>
              )}
              {(result.topics ?? []).length >= 2 && (
                <>
                  <h4>Documents per topic</h4>
                  <DistributionBars items={(result.topics ?? []).map((t) => ({ label: t.label, count: t.size }))} />
                </>
              )}
              <ul className="cp-plain-list">
                {(result.topics ?? []).map((t) => (
                  <li key={t.topic_id}>
                    <strong>{t.label}</strong> {t.size} docs · {t.keywords.slice(0, 6).join(", ")}
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>
      )}
      {column && <ThemesSection dataset={dataset} column={column} label={label} />}
      <section className="cp-trend">
        <h3>Sentiment over time</h3>
        {dateCols.length === 0 ? (
          <div className="cp-empty">
            <p>No date column detected</p>
            <p className="muted">Sentiment over time needs a column of dates to chart against, and none was found in this dataset.</p>
          </div>
        ) : (
          <>
            <label>
              Date column{" "}
              <select value={dateColumn} onChange={(e) => setDateColumn(e.target.value)}>
                {dateCols.map((c) => (
                  <option key={c} value={c}>
                    {distinctLabel(c, dateCols, label)}
                  </option>
                ))}
              </select>
            </label>{" "}
            <label>
              Bucket{" "}
              <select value={freq} onChange={(e) => setFreq(FREQS.find((f) => f === e.target.value) ?? "month")}>
                <option value="week">Weekly</option>
                <option value="month">Monthly</option>
                <option value="quarter">Quarterly</option>
                <option value="year">Yearly</option>
              </select>
            </label>{" "}
            <button type="button" className="btn secondary size-sm" disabled={charting || !column || !dateColumn} onClick={() => void showTrend()}>
              {charting ? "Charting…" : "Show trend"}
            </button>
            <p className="muted">Tracks mean sentiment of {label(column)} over time (−1 negative … +1 positive).</p>
            {trendError && <p role="alert">{trendError}</p>}
            {trend && trend.series.length === 0 && <p>Not enough dated text rows to build a trend.</p>}
            {trend && trend.series.length > 0 && (
              <>
                <WeightNote r={trend} applied={trend.series.some((p) => p.weighted)} label={label} />
                <div role="img" aria-label={trendDescription(trend.series)} style={{ height: 280 }}>
                  <ResponsiveContainer width="100%" height={280}>
                    <LineChart data={trend.series.map((p) => ({ ...p, period: p.period.slice(0, 10), positive: Number((p.positive_pct ?? 0).toFixed(1)), negative: Number((p.negative_pct ?? 0).toFixed(1)) }))}>
                      <CartesianGrid strokeDasharray="3 3" />
                      <XAxis dataKey="period" />
                      <YAxis yAxisId="left" domain={[-1, 1]} />
                      <YAxis yAxisId="right" orientation="right" domain={[0, 100]} unit="%" />
                      <ReferenceLine yAxisId="left" y={0} strokeDasharray="4 4" />
                      <Tooltip formatter={(v, name) => (name === "mean sentiment" ? Number(v).toFixed(3) : `${String(v)}%`)} />
                      <Legend />
                      <Line yAxisId="left" type="monotone" dataKey="compound_mean" name="mean sentiment" stroke="#c9a227" />
                      <Line yAxisId="right" type="monotone" dataKey="positive" name="positive" stroke="#3a9d6a" strokeDasharray="6 3" />
                      <Line yAxisId="right" type="monotone" dataKey="negative" name="negative" stroke="#c2453d" strokeDasharray="2 3" />
                    </LineChart>
                  </ResponsiveContainer>
                </div>
                <p className="muted">
                  {trend.row_count} dated rows across {trend.series.length} {trend.freq ?? freq} periods.
                </p>
              </>
            )}
          </>
        )}
      </section>
    </div>
  );
}
