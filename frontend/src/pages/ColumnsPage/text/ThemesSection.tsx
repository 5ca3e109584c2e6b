import { useCallback, useEffect, useRef, useState } from "react";
import { api, type ReplyOf } from "../../../shared/api";
import { InfoTip } from "../../../shared/hints/InfoTip";
import { count } from "../columns/columnsRules";
import { nextResponseLimit } from "./textRules";
import { WeightNote } from "./WeightNote";

type Theme = ReplyOf<"get", "/text-themes">["themes"][number];
type Responses = ReplyOf<"get", "/text-themes/responses">;
type Frequencies = ReplyOf<"post", "/text-themes/frequencies">;

/** The user's own theme codebook for one text column: themes, hand tags and how often each is used. */
export function ThemesSection({ dataset, column, label }: { dataset: string; column: string; label: (c: string) => string }) {
  const [themes, setThemes] = useState<Theme[]>([]);
  const [responses, setResponses] = useState<Responses | null>(null);
  const [freq, setFreq] = useState<Frequencies | null>(null);
  const [limit, setLimit] = useState<number | null>(null);
  const [name, setName] = useState("");
  const [definition, setDefinition] = useState("");
  // Reads are numbered so that only the newest one is shown, and none is shown while a
  // tag is being saved: a read sent before the tick would take the tick off again.
  const asked = useRef(0);
  const askedFreq = useRef(0);
  const saving = useRef(0);

  useEffect(() => setLimit(null), [dataset, column]);

  const loadResponses = useCallback(() => {
    const mine = ++asked.current;
    // Responses that cannot be read leave the list as it was.
    api.get("/text-themes/responses", { params: { query: { dataset_name: dataset, column_name: column, ...(limit !== null ? { limit } : {}) } } }).then(
      (found) => mine === asked.current && saving.current === 0 && setResponses(found),
      () => {},
    );
  }, [dataset, column, limit]);
  const loadFrequencies = useCallback(() => {
    // Counts that cannot be read leave the table as it was.
    const mine = ++askedFreq.current;
    api.post("/text-themes/frequencies", { body: { dataset_name: dataset, column_name: column } }).then(
      (found) => mine === askedFreq.current && setFreq(found),
      () => {},
    );
  }, [dataset, column]);
  const loadAll = useCallback(() => {
    // Themes that cannot be read leave the list as it was.
    api.get("/text-themes", { params: { query: { dataset_name: dataset } } }).then((b) => setThemes(b.themes), () => {});
    loadResponses();
    loadFrequencies();
  }, [dataset, loadResponses, loadFrequencies]);
  useEffect(loadAll, [loadAll]);

  const add = async () => {
    if (!name.trim()) return;
    try {
      await api.post("/text-themes", { body: { dataset_name: dataset, name: name.trim(), definition: definition.trim() } });
      setName("");
      setDefinition("");
      loadAll();
    } catch {
      /* the list stays as it was */
    }
  };
  const remove = async (id: string) => {
    // A theme that could not be removed stays in the list the reload below brings.
    await api.delete("/text-themes/{theme_id}", { params: { path: { theme_id: id }, query: { dataset_name: dataset } } }).catch(() => {});
    loadAll();
  };
  const tag = async (row: number, themeId: string, on: boolean) => {
    // The box follows the click at once; the reload below brings the stored tags.
    saving.current += 1;
    setResponses((r) =>
      r && {
        ...r,
        responses: r.responses.map((x) =>
          x.row_index === row ? { ...x, theme_ids: on ? [...x.theme_ids, themeId] : x.theme_ids.filter((t) => t !== themeId) } : x,
        ),
      },
    );
    const body = { dataset_name: dataset, column_name: column, row_index: row, theme_id: themeId };
    // A tag that did not save shows as unticked again after the reload below.
    await (on ? api.post("/text-themes/tag", { body }) : api.post("/text-themes/untag", { body })).catch(() => {});
    saving.current -= 1;
    loadResponses();
    loadFrequencies();
  };

  const scope = responses?.scope_note ?? freq?.scope_note;
  const weighted = Boolean(freq?.themes.some((t) => t.weighted_pct !== undefined && t.weighted_pct !== null));
  return (
    <section className="cp-themes">
      <h3>
        Themes{" "}
        <InfoTip label="About themes">
          Define your own codebook and tag each response by hand, then see how many responses carry each theme. Nothing here is assigned automatically.
        </InfoTip>
      </h3>
      {scope && <p className="muted">{scope}</p>}
      <div className="cp-text-controls">
        <input aria-label="Theme name" placeholder='Theme name, e.g. "Frustration"' value={name} onChange={(e) => setName(e.target.value)} />
        <input aria-label="Theme definition" placeholder="Short definition (optional)" value={definition} onChange={(e) => setDefinition(e.target.value)} />
        <button type="button" className="btn secondary size-sm" disabled={!name.trim()} onClick={() => void add()}>
          Add theme
        </button>
      </div>
      {themes.length === 0 ? (
        <p className="muted">No themes yet. Name one above, then tag responses with it below.</p>
      ) : (
        <>
          <ul className="cp-plain-list">
            {themes.map((t) => (
              <li key={t.id}>
                <strong>{t.name}</strong> {t.definition && <span className="muted">{t.definition}</span>}{" "}
                <button type="button" className="btn ghost size-sm" aria-label={`Delete theme ${t.name}`} onClick={() => void remove(t.id)}>
                  Delete
                </button>
              </li>
            ))}
          </ul>
          {responses && responses.responses.length === 0 && <p className="muted">No responses to tag yet.</p>}
          {responses && responses.responses.length > 0 && (
            <table className="cp-table">
              <thead>
                <tr>
                  <th>Response</th>
                  {themes.map((t) => (
                    <th key={t.id}>{t.name}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {responses.responses.map((r) => (
                  <tr key={r.row_index}>
                    <td>{r.text}</td>
                    {themes.map((t) => (
                      <td key={t.id}>
                        <input
                          type="checkbox"
                          aria-label={`Tag response ${r.row_index} with ${t.name}`}
                          checked={r.theme_ids.includes(t.id)}
                          onChange={(e) => void tag(r.row_index, t.id, e.target.checked)}
                        />
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {responses && responses.shown_response_count < responses.total_response_count && (
            <p>
              Showing the first {responses.shown_response_count} of {responses.total_response_count} responses.{" "}
              <button type="button" className="btn ghost size-sm" onClick={() => setLimit((l) => nextResponseLimit(l))}>
                Show the other {responses.total_response_count - responses.shown_response_count}
              </button>
            </p>
          )}
          {freq && (
            <div className="cp-frequencies">
              <WeightNote r={freq} applied={weighted} label={label} />
              <p>
                {weighted ? `Percentages are weighted by the declared survey weight; ${freq.total_response_count} responses in all` : `Percentages are of all ${freq.total_response_count} responses`}
                {typeof freq.tagged_response_count === "number" ? `, ${freq.tagged_response_count} tagged so far` : ""}.
              </p>
              <ul className="cp-plain-list">
                {freq.themes.map((t) => (
                  <li key={t.theme_id}>
                    <strong>{t.name}</strong> {count(t.count, "response")} ({(t.weighted_pct ?? t.pct).toFixed(1)}%{t.weighted_pct !== undefined && t.weighted_pct !== null ? ", weighted" : ""})
                    {(t.quotes ?? []).map((q, i) => (
                      <span key={i}>
                        {" "}
                        <q className="cp-quote">{q}</q>
                      </span>
                    ))}
                  </li>
                ))}
              </ul>
            </div>
          )}
        </>
      )}
    </section>
  );
}
