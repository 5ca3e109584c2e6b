import { useEffect, useState } from "react";
import { api, useApiQuery, type ReplyOf } from "../../../shared/api";
import { chatMemoryMaxTokens } from "../../../shared/hardware/tierDisplay";
import { readStored, writeStored } from "../../../shared/storage";
import { useToast } from "../../../shared/toast/ToastContext";
import {
  AUDIT_MODE_KEY,
  AUTO_CHARTS_KEY,
  clampRowLimit,
  clampTokens,
  SHOW_SQL_EVENT,
  SHOW_SQL_KEY,
  styleOf,
  switchOn,
  TEMPERATURE_KEY,
  temperatureOf,
  type ResponseStyle,
} from "./chatRules";
import { saveFailureText } from "../saveFailure";

type RowLimit = NonNullable<ReplyOf<"get", "/settings/embed-row-limit">>;

const SWITCHES: { key: string; label: string; text: string; note?: string }[] = [
  {
    key: SHOW_SQL_KEY,
    label: "Show your work",
    text: "Under each answer, reveal how it was produced: a plain-language note on the method used, the SQL query (for computed answers), and the source rows retrieved (for summarized answers).",
  },
  { key: AUTO_CHARTS_KEY, label: "Auto-attach charts", text: "Show a distribution or comparison chart under answers when one fits the data." },
  {
    key: AUDIT_MODE_KEY,
    label: "Double-check answers",
    text: "Verifies each written answer against the source rows before showing it: more trustworthy, but slower.",
    note: "Exact answers (counts, averages, totals) are always precise and skip this check.",
  },
];

export function ChatOptions({ advanced }: { advanced: boolean }) {
  const { toast } = useToast();
  const [style, setStyle] = useState<ResponseStyle>(() => (readStored(TEMPERATURE_KEY) === "creative" ? "creative" : "precise"));
  const [tier, setTier] = useState("cpu");
  const [tokens, setTokens] = useState(800);
  const [switches, setSwitches] = useState(() => Object.fromEntries(SWITCHES.map((s) => [s.key, switchOn(readStored(s.key))])));
  const [rows, setRows] = useState<RowLimit | null>(null);
  const [rowsTyped, setRowsTyped] = useState("500");
  const [rowsSaved, setRowsSaved] = useState(false);
  const [rowsError, setRowsError] = useState<string | null>(null);
  const [prompt, setPrompt] = useState("");
  const [promptSaved, setPromptSaved] = useState(false);

  // A failed read leaves the defaults: precise, 800 tokens.
  const settings = useApiQuery("/settings").data;
  useEffect(() => {
    if (!settings) return;
    const found = styleOf(settings.temperature);
    if (found) {
      setStyle(found);
      writeStored(TEMPERATURE_KEY, found);
    }
    setTier(settings.hardware?.tier ?? "cpu");
    if (typeof settings.token_budget === "number") setTokens(settings.token_budget);
  }, [settings]);
  // A failed read leaves 500 rows until a save answers.
  const rowLimit = useApiQuery("/settings/embed-row-limit").data;
  useEffect(() => {
    if (!rowLimit) return;
    setRows(rowLimit);
    setRowsTyped(String(rowLimit.configured));
  }, [rowLimit]);
  // A failed read leaves the field empty.
  const storedPrompt = useApiQuery("/settings/system-prompt").data;
  useEffect(() => {
    if (storedPrompt) setPrompt(storedPrompt.system_prompt ?? "");
  }, [storedPrompt]);

  const chooseStyle = async (next: ResponseStyle) => {
    const before = style;
    const stored = readStored(TEMPERATURE_KEY);
    setStyle(next);
    writeStored(TEMPERATURE_KEY, next);
    try {
      await api.post("/settings/temperature", { body: { temperature: temperatureOf(next) } });
    } catch (e) {
      setStyle(before);
      writeStored(TEMPERATURE_KEY, stored);
      toast({ variant: "error", message: saveFailureText(e) });
    }
  };

  const most = chatMemoryMaxTokens(tier);
  const chooseTokens = async (value: number) => {
    const before = tokens;
    const next = clampTokens(value, most);
    setTokens(next);
    try {
      await api.post("/settings/token-budget", { body: { token_budget: next } });
    } catch (e) {
      setTokens(before);
      toast({ variant: "error", message: saveFailureText(e) });
    }
  };

  const flip = (key: string, on: boolean) => {
    writeStored(key, on ? "on" : "off");
    setSwitches((s) => ({ ...s, [key]: on }));
    if (key === SHOW_SQL_KEY) window.dispatchEvent(new Event(SHOW_SQL_EVENT));
  };

  const saveRows = async () => {
    const value = clampRowLimit(rowsTyped, rows?.minimum ?? 50, rows?.hardware_cap ?? 5000);
    setRowsError(null);
    try {
      const saved = await api.post("/settings/embed-row-limit", { body: { embed_row_limit: value } });
      if (saved) {
        setRows(saved);
        setRowsTyped(String(saved.configured));
      }
      setRowsSaved(true);
      setTimeout(() => setRowsSaved(false), 2500);
    } catch (e) {
      setRowsError(e instanceof Error && e.message ? e.message : "Could not save this setting. Please try again.");
    }
  };

  const savePrompt = async () => {
    try {
      await api.post("/settings/system-prompt", { body: { system_prompt: prompt } });
    } catch (e) {
      toast({ variant: "error", message: saveFailureText(e) });
      return;
    }
    setPromptSaved(true);
    setTimeout(() => setPromptSaved(false), 2000);
  };

  const fmt = (n: number) => n.toLocaleString();
  return (
    <>
      <section className="settings-card" aria-labelledby="style-h">
        <h3 id="style-h">Response Style</h3>
        <p className="muted">Controls how the AI generates answers.</p>
        <div className="settings-choices" role="radiogroup" aria-label="Response Style">
          {(
            [
              ["precise", "Precise", "Factual, consistent answers"],
              ["creative", "Creative", "More varied, exploratory answers"],
            ] as const
          ).map(([id, label, text]) => (
            <button key={id} type="button" role="radio" aria-checked={style === id} className={`btn${style === id ? " active" : ""}`} onClick={() => void chooseStyle(id)}>
              <strong>{label}</strong> <span className="muted">{text}</span>
            </button>
          ))}
        </div>
        <p className="muted">
          For example, asked to summarize a trend{" "}
          {style === "precise"
            ? "“Revenue rose 12% from Q1 to Q2.”: same wording every time."
            : "“Revenue climbed a healthy 12%, and momentum is building into Q2.”: phrasing varies each run."}
        </p>
        <p className="muted">Verified SQL answers (counts, averages, lookups) are unaffected: they’re always exact.</p>
      </section>
      {advanced && (
        <section className="settings-card" aria-labelledby="memory-h">
          <h3 id="memory-h">Chat memory size</h3>
          <p className="muted">How much of your conversation and data ORVEN can consider per question. More = smarter answers, slower responses.</p>
          <label>
            <input type="range" aria-label="Chat memory size" min={400} max={most} step={100} value={Math.min(tokens, most)} onChange={(e) => void chooseTokens(Number(e.target.value))} />
            <span>{tokens} tokens</span>
          </label>
          {most < 2000 && <p className="muted">Higher values may slow responses on your hardware.</p>}
        </section>
      )}
      <section className="settings-card" aria-label="Answer options">
        {SWITCHES.map((s) => (
          <div key={s.key}>
            <label>
              <input type="checkbox" role="switch" checked={switches[s.key]} onChange={(e) => flip(s.key, e.target.checked)} />
              <strong>{s.label}</strong>
            </label>
            <p className="muted">{s.text}</p>
            {s.note && <p className="muted">{s.note}</p>}
          </div>
        ))}
      </section>
      {advanced && (
        <section className="settings-card" aria-labelledby="coverage-h">
          <h3 id="coverage-h">Search Index Coverage</h3>
          <p className="muted">How many rows of each dataset are indexed for chat and search. More rows give answers broader coverage on large files; fewer rows index faster.</p>
          <div className="settings-row">
            <input type="number" aria-label="Rows indexed per dataset" min={rows?.minimum ?? 50} max={rows?.hardware_cap ?? 5000} value={rowsTyped} onChange={(e) => setRowsTyped(e.target.value)} />
            <span>rows</span>
            <button type="button" className="btn" onClick={() => void saveRows()}>
              Save
            </button>
            {rowsSaved && <span className="saved-mark">Saved</span>}
          </div>
          {rowsError && (
            <p className="danger-text" role="alert">
              {rowsError}
            </p>
          )}
          {rows && (
            <p className="muted">
              {rows.effective < rows.configured
                ? `Your hardware caps indexing at ${fmt(rows.hardware_cap)} rows, so ${fmt(rows.effective)} are indexed.`
                : `Indexing ${fmt(rows.effective)} rows per dataset.`}{" "}
              Applies the next time a dataset is indexed.
            </p>
          )}
        </section>
      )}
      <section className="settings-card" aria-labelledby="instructions-h">
        <h3 id="instructions-h">Custom Instructions</h3>
        <p className="muted">
          Appended when ORVEN writes an explanation or summary in its own words, such as preferences for tone, terminology, or domain context. Exact answers (counts, averages, lookups) are computed by SQL and are not affected.
        </p>
        <textarea
          rows={4}
          aria-label="Custom Instructions"
          placeholder="e.g. Explain findings in plain language for a non-technical audience. This data is from a university study."
          value={prompt}
          onChange={(e) => setPrompt(e.target.value)}
        />
        <div className="settings-row">
          <button type="button" className="btn" onClick={() => void savePrompt()}>
            Save Instructions
          </button>
          {promptSaved && <span className="saved-mark">Saved</span>}
        </div>
      </section>
    </>
  );
}
