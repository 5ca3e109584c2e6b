import { useEffect, useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { ChartView } from "../../../shared/charts/ChartView";
import { PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { QuestionBlockSplit } from "../../../shared/columns/QuestionBlockSplit";
import { scopeText } from "../../../shared/stats/format";

type Block = ReplyOf<"get", "/column-batteries">["groups"][number];
type Stats = ReplyOf<"post", "/column-batteries/stats">;
type Item = Stats["items"][number];

/** The block's name: the common stem of its column names, trailing digits and separators removed, when 3+ characters. */
export function blockName(columns: string[]): string {
  if (columns.length === 0) return "";
  let stem = columns[0];
  for (const c of columns.slice(1)) {
    let i = 0;
    while (i < stem.length && i < c.length && stem[i] === c[i]) i++;
    stem = stem.slice(0, i);
  }
  stem = stem.replace(/[\d_\-.\s]+$/, "");
  return stem.length >= 3 ? stem : columns[0];
}

const pct = (x: number | null) => (x === null ? "-" : `${x.toFixed(1)}%`);

/** The diverging stacked bar of a block's items. */
export function divergingSpec(items: Item[], order: string[]) {
  const values = items.flatMap((it) => it.segments.map((s) => ({ item: it.column, response: s.label, pct: s.value, code: s.code, side: s.side })));
  return {
    $schema: "https://vega.github.io/schema/vega-lite/v6.json",
    title: `${items.length} item(s)`,
    height: 320,
    data: { values },
    mark: "bar",
    encoding: {
      y: { field: "item", type: "nominal", title: "Item" },
      x: { field: "pct", type: "quantitative", title: "% of responses", scale: { domain: [-100, 100] } },
      color: { field: "response", type: "nominal", sort: order, scale: { scheme: "redblue" }, title: "Response" },
      order: { field: "code", type: "quantitative" },
      tooltip: [
        { field: "item", title: "Item" },
        { field: "response", title: "Response" },
        { field: "pct", title: "%", format: ".1f" },
      ],
    },
  };
}

export function QuestionBlocksTab({ dataset, datasetId }: { dataset: string; datasetId: string | null }) {
  // The chosen block by its columns: a split reloads the list, and a block that is gone
  // is no longer chosen.
  const [chosenKey, setChosenKey] = useState<string | null>(null);
  const [checked, setChecked] = useState<string[]>([]);
  const [stats, setStats] = useState<Stats | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const listed = useApiQuery("/column-batteries", { params: { query: { dataset_name: dataset, dataset_id: datasetId ?? undefined, apply_splits: true } } });
  const blocks = listed.data?.groups ?? null;
  const failed = listed.error !== null;
  const load = listed.reload;
  useEffect(() => {
    setChosenKey(null);
    setStats(null);
  }, [dataset, datasetId]);
  const keyOf = (b: Block) => b.columns.join("|");
  const block = chosenKey !== null ? blocks?.find((b) => keyOf(b) === chosenKey) : undefined;
  useEffect(() => {
    if (chosenKey !== null && blocks && !blocks.some((b) => keyOf(b) === chosenKey)) {
      setChosenKey(null);
      setStats(null);
    }
  }, [blocks, chosenKey]);
  const choose = (b: Block) => {
    setChosenKey(keyOf(b));
    setChecked(b.columns);
    setStats(null);
    setError(null);
  };
  const run = async () => {
    if (!block) return;
    setBusy(true);
    setError(null);
    try {
      setStats((await api.post("/column-batteries/stats", { body: { dataset_name: dataset, dataset_id: datasetId, columns: checked, value_order: block.value_order } })) ?? null);
    } catch (e) {
      setError(describeError(e, "Could not compute battery statistics."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="question-blocks" aria-label="Question blocks">
      <p className="hint">Variables that share one rating scale, shown together instead of as unrelated rows: top-box and net-agreement percentages, and a diverging bar chart, the standard way survey batteries are reported.</p>
      {failed && (
        <p role="alert" className="banner error">
          Could not load question blocks. <SecondaryButton size="sm" onClick={load}>Retry</SecondaryButton>
        </p>
      )}
      {blocks && blocks.length === 0 && (
        <div className="empty-state">
          <h3>No question blocks found</h3>
          <p>ORVEN looks for columns sharing declared value labels, a shared encoding, or a shared name pattern and rating-scale shape. None of this dataset&apos;s columns matched.</p>
        </div>
      )}
      <ul className="blocks-list">
        {(blocks ?? []).map((b) => {
          const single = b.columns.length < 2;
          return (
            <li key={keyOf(b)}>
              <label>
                <input type="radio" name="question-block" disabled={single} checked={chosenKey === keyOf(b)} onChange={() => choose(b)} /> <strong>{blockName(b.columns)}</strong> {b.columns.length} items <span className="hint">{b.reason}</span>
              </label>
              {single && <p className="hint">A single item cannot make a battery, so there are no statistics for it.</p>}
              {datasetId && <QuestionBlockSplit datasetId={datasetId} block={{ columns: b.columns, splitNames: b.split_suggestion, parentColumns: b.split_from }} onChanged={load} />}
            </li>
          );
        })}
      </ul>
      {block && (
        <div className="block-items">
          <p>{block.columns.length} variables share this scale. Uncheck any that do not belong before building the chart.</p>
          {block.columns.map((c) => (
            <label key={c} className="stats-item">
              <input type="checkbox" checked={checked.includes(c)} onChange={(e) => setChecked(e.target.checked ? [...checked, c] : checked.filter((x) => x !== c))} /> {c}
            </label>
          ))}
          {checked.length < 2 && <p className="hint">A battery needs at least 2 items.</p>}
          <PrimaryButton disabled={checked.length < 2} loading={busy} loadingText="Computing…" onClick={() => void run()}>Show battery chart</PrimaryButton>
          {error && <p role="alert" className="banner error">{error}</p>}
        </div>
      )}
      {stats && block && (
        <div className="block-result">
          {stats.weighting_note && <p className="warning">{stats.weighting_note}</p>}
          <ChartView spec={divergingSpec(stats.items, block.value_order.map((v) => v.label)) as never} ariaLabel="Diverging stacked bar of question block responses" />
          {scopeText(stats.scope) && <p className="hint">{scopeText(stats.scope)}</p>}
          <table className="stats-table">
            <thead><tr><th>Item</th><th>Top box</th><th>95% CI</th><th>Bottom box</th><th>Net agreement</th><th>Median</th><th>n</th></tr></thead>
            <tbody>
              {stats.items.map((it) => (
                <tr key={it.column}>
                  <td>{it.column}</td>
                  <td>{pct(it.top_box_pct)}</td>
                  <td>{`${pct(it.top_box_pct_ci_low)} to ${pct(it.top_box_pct_ci_high)}`}</td>
                  <td>{pct(it.bottom_box_pct)}</td>
                  <td>{`${it.net_agreement > 0 ? "+" : ""}${pct(it.net_agreement)}`}</td>
                  <td>{it.median ?? "-"}</td>
                  <td>{it.n}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {stats.items.map((it) => (
            <div key={`${it.column}-notes`} className="hint">
              {it.levels_outside_scope.length > 0 && <p>No rows inside this scope chose {it.levels_outside_scope.join(", ")}; that answer appears only in rows outside it, so it reads 0%.</p>}
              {it.excluded_n > 0 && <p>{it.excluded_n} answer(s) of {it.excluded_values.join(", ")} {it.excluded_n === 1 ? "is" : "are"} not a step on the scale and not counted in these percentages.</p>}
              {it.off_scale_n > 0 && <p>{it.off_scale_n} answer(s) outside this scale ({it.off_scale_labels.slice(0, 5).join(", ")}{it.off_scale_labels.length > 5 ? ` and ${it.off_scale_labels.length - 5} more` : ""}) {it.off_scale_n === 1 ? "is" : "are"} not counted in these percentages.</p>}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
