import { useEffect, useEffectEvent, useState } from "react";
import { api, describeError, type ReplyOf } from "../../../shared/api";
import { saveExport } from "../../../shared/shell/saveExport";
import { ErrorBanner, RunButton, type PanelContext } from "./panelKit";
import { keptReply, NO_DATASET, restorableResult, storedResult, storeResult } from "./statsSession";

type Screen = ReplyOf<"post", "/qi/screen">;

export const QI_QUESTIONS: [string, string][] = [
  ["purpose_improve_now", "Primary aim is to improve care or process right now, or improve operations/efficiency"],
  ["rationale_established", "Literature, consensus statements, or clinician-team consensus already support this approach"],
  ["methods_flexible", "Methods are flexible/adaptive, with rapid evaluation and incremental changes"],
  ["methods_fixed_or_controlled", "Methods include a control group, randomization, or a fixed protocol"],
  ["risk_minimal", "Risk is minimal, no more than usual care or practice"],
  ["participants_ordinary", "Only involves people ordinarily seen, cared for, or working in this setting"],
  ["funding_research_interest", "Funded by an outside organisation with an interest in the results, a manufacturer, or a research-focused foundation/account"],
  ["intent_generalize", "This project intends to develop or contribute knowledge meant to generalise beyond your own setting (decisive)"],
];

export function factorLine(f: Pick<Screen["factors"][number], "label" | "leans" | "decisive">): string {
  if (f.decisive) return "→ leans research (decisive): intent to generalise knowledge beyond this setting";
  return f.leans === "research" ? `→ leans research: ${f.label}` : `→ leans quality improvement: ${f.label}`;
}

/** The answers a kept screen was run with: each question's "yes" or "no". */
const keptAnswers = (params: Record<string, unknown> | undefined): Record<string, string> =>
  Object.fromEntries(Object.entries(params ?? {}).filter((e): e is [string, string] => typeof e[1] === "string"));

/** The screen describes a project, not a dataset: it is kept under no dataset and version. */
const storedScreen = () => storedResult("qi_screen", NO_DATASET);

export function QiScreenPanel() {
  const kept = storedScreen();
  const [answers, setAnswers] = useState<Record<string, string>>(() => keptAnswers(kept?.params));
  const [reply, setReply] = useState<Screen | null>(() => keptReply(kept, "/qi/screen"));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ready = QI_QUESTIONS.every(([k]) => answers[k] === "yes" || answers[k] === "no");

  const run = async () => {
    setBusy(true);
    setError(null);
    setReply(null);
    const body = Object.fromEntries(QI_QUESTIONS.map(([k]) => [k, answers[k] === "yes"]));
    try {
      const data = await api.post("/qi/screen", { body });
      setReply(data);
      storeResult("qi_screen", NO_DATASET, { params: answers, payload: { result: data }, error: null, version: "" });
    } catch (e) {
      setError(describeError(e, "Could not screen this project."));
    } finally {
      setBusy(false);
    }
  };
  const factors = reply?.factors ?? [];
  return (
    <div className="stats-panel">
      <p className="hint">
        This is a screening aid, not a determination: only your institution&apos;s IRB or human-subjects research office can decide whether a project is human subjects research. Answer each question about the PROJECT (not the data) and ORVEN will say what your answers suggest and why.
      </p>
      <div className="stats-questions">
        {QI_QUESTIONS.map(([k, label]) => (
          <label key={k} className="stats-field">
            <span>{label}</span>
            <select value={answers[k] ?? ""} onChange={(e) => setAnswers((a) => ({ ...a, [k]: e.target.value }))}>
              <option value="">Choose an answer</option>
              <option value="yes">Yes</option>
              <option value="no">No</option>
            </select>
          </label>
        ))}
      </div>
      <RunButton label="Screen this project" runningLabel="Screening…" running={busy} disabled={!ready} onClick={() => void run()} />
      {!ready && <p className="hint">Answer all eight questions to screen the project.</p>}
      <ErrorBanner error={error} />
      {reply && (
        <section className="stats-result" aria-label="QI screen result">
          <p className="stats-sentence">{reply.headline}</p>
          <ul className="stats-factors">
            {factors.map((f) => <li key={f.key}>{factorLine(f)}</li>)}
          </ul>
          <p role="note" className="banner info">{reply.disclaimer}</p>
          <p className="hint">Source: {reply.source}</p>
        </section>
      )}
    </div>
  );
}

/** The file name of a scaffold: the dataset's name with anything but letters, digits, _ and - as "_". */
export const scaffoldFileName = (dataset: string) => `${dataset.replace(/[^A-Za-z0-9_-]/g, "_")}_squire_scaffold.html`;

export function SquireExportPanel({ ctx }: { ctx: PanelContext }) {
  const screen = keptReply(storedScreen(), "/qi/screen");
  const chartEntry = restorableResult("run_chart", ctx.dataset, ctx.version);
  const chart = keptReply(chartEntry, "/stats/run-chart");
  const [attachScreen, setAttachScreen] = useState(Boolean(screen));
  const [attachChart, setAttachChart] = useState(Boolean(chart));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  // The attachment follows the stored run chart of the dataset shown, when that dataset
  // or its version changes; the user's own tick stands otherwise.
  const followStoredChart = useEffectEvent(() => setAttachChart(Boolean(chart)));
  useEffect(() => {
    followStoredChart();
  }, [ctx.dataset, ctx.version]);

  const generate = async () => {
    setBusy(true);
    setError(null);
    setNote(null);
    const measure = chartEntry?.params.measure;
    try {
      const scaffold = await api.post("/export/squire", {
        body: {
          dataset_name: ctx.dataset,
          dataset_id: ctx.datasetId,
          qi_screen_result: attachScreen && screen ? screen : null,
          run_chart_result: attachChart && chart ? { ...chart, measure_col: typeof measure === "string" ? measure : null } : null,
        },
      });
      const file = scaffoldFileName(ctx.dataset);
      const outcome = await saveExport(new Blob([scaffold.html], { type: "text/html" }), file);
      if (outcome.status === "downloaded") setNote(`Downloaded ${file} to your Downloads folder.`);
      else if (outcome.status === "saved") setNote(`Saved ${file} to ${outcome.path ?? "the folder you chose"}.`);
    } catch (e) {
      setError(describeError(e, "Could not build the SQUIRE scaffold."));
    } finally {
      setBusy(false);
    }
  };
  const none = " (none run yet for this dataset)";
  return (
    <div className="stats-panel">
      <p className="hint">
        Builds a SQUIRE 2.0 report scaffold for this dataset. Sections ORVEN can fill from your data are labelled that way and cite their source; everything else is left for you to write yourself, with SQUIRE&apos;s own published guidance shown as the prompt. Not every prior analysis can be attached here yet, only a QI screen and a run chart if you have run one for this dataset.
      </p>
      <div className="stats-attachments">
        <label className="stats-check">
          <input type="checkbox" checked={attachScreen && Boolean(screen)} disabled={!screen} onChange={(e) => setAttachScreen(e.target.checked)} />
          <span>Attach my QI-versus-research screen result{screen ? "" : none}</span>
        </label>
        <label className="stats-check">
          <input type="checkbox" checked={attachChart && Boolean(chart)} disabled={!chart} onChange={(e) => setAttachChart(e.target.checked)} />
          <span>Attach my run chart result{chart ? "" : none}</span>
        </label>
      </div>
      <RunButton label="Generate SQUIRE 2.0 scaffold" runningLabel="Generating…" running={busy} disabled={false} onClick={() => void generate()} />
      <ErrorBanner error={error} />
      {note && <p className="hint" role="status">{note}</p>}
    </div>
  );
}
