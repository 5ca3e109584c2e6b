import { useState } from "react";
import { api, describeError, useApiQuery, type ReplyOf } from "../../shared/api";
import { writeStored } from "../../shared/storage";
import { BundleBuilder } from "./DiagnosticsTab";

type TesterState = NonNullable<ReplyOf<"get", "/tester/state">>;

const FLAG_TEXT: Record<string, string> = {
  chat: "AI Chat and everything that asks the local model.",
  predict: "Predictions from trained models.",
  train: "Training new models (Predict, Deep Analysis).",
  nlp: "Text analysis that needs the AI components pack.",
  forecasting: "Forecasts of time series.",
  advanced_stats: "The advanced statistical tests.",
};

/** "Attached as active: …" naming the overrides, or the shipped-configuration line. */
export function overridesText(s: TesterState): string {
  const parts: string[] = [];
  const n = s.flags.filter((f) => f.overridden).length;
  if (n) parts.push(`${n} flag override(s)`);
  if (s.libpack_simulated) parts.push(`AI-components simulation "${s.libpack_simulated}"`);
  if (s.timing_delay_ms) parts.push(`a ${s.timing_delay_ms}ms LLM delay`);
  if (s.forced_llm_error) parts.push(`a forced "${s.forced_llm_error}" LLM failure`);
  return parts.length ? `Attached as active: ${parts.join(", ")}.` : "No tester overrides were active: this bundle reflects the shipped configuration.";
}

export function DeveloperTab() {
  const read = useApiQuery("/tester/state");
  // Each change answers with the whole tester state, which then stands for the read.
  const [changed, setState] = useState<TesterState | null>(null);
  const state = changed ?? read.data ?? null;
  const [failure, setError] = useState<string | null>(null);
  const error = failure ?? (read.error ? describeError(read.error) : null);
  const [note, setNote] = useState<string | null>(null);
  const [crashing, setCrashing] = useState(false);
  const changeTester = async (send: () => Promise<TesterState | undefined>, done?: string) => {
    setError(null);
    try {
      setState((await send()) ?? null);
      if (done) setNote(done);
    } catch (e) {
      setError(describeError(e));
    }
  };
  if (!state) return <p className="muted">{error ?? "Loading developer controls…"}</p>;
  return (
    <div className="settings-stack">
      <p className="muted">
        These controls put ORVEN into degraded states for testing. They only ever take capability away, never add it, and every override survives restarts until you clear it.
      </p>
      {error && <p className="danger-text">{error}</p>}
      {note && <p className="success-text">{note}</p>}
      <section className="settings-card">
        <h3>Feature flags</h3>
        {state.flags.map((f) => (
          <div key={f.key} className="settings-row">
            <label className="switch-row">
              <input type="checkbox" checked={f.value} onChange={(e) => void changeTester(() => api.post("/tester/flags", { body: { key: f.key, value: e.target.checked } }))} /> {f.key}
            </label>
            {f.overridden && <span className="muted">overridden</span>}
            <span className="muted">Shipped default: {f.default ? "on" : "off"}</span>
            <span className="muted">{FLAG_TEXT[f.key] ?? "Feature gate."}</span>
            {f.overridden && (
              <button type="button" className="btn ghost size-sm" onClick={() => void changeTester(() => api.post("/tester/flags", { body: { key: f.key, value: null } }))}>
                Clear
              </button>
            )}
          </div>
        ))}
      </section>
      <section className="settings-card">
        <h3>Simulate AI-components state</h3>
        <select
          aria-label="Simulate AI-components state"
          value={state.libpack_simulated ?? ""}
          onChange={(e) => void changeTester(() => api.post("/tester/simulate/libpack", { body: { reason: e.target.value || null } }), e.target.value ? `Simulating "${e.target.value}".` : "Simulation cleared.")}
        >
          <option value="">Off: report the real state</option>
          {state.libpack_options.map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
        </select>
      </section>
      <section className="settings-card">
        <h3>Slow down LLM calls</h3>
        <select aria-label="Slow down LLM calls" value={state.timing_delay_ms} onChange={(e) => void changeTester(() => api.post("/tester/timing", { body: { delay_ms: Number(e.target.value) } }))}>
          <option value={0}>Off</option>
          <option value={2000}>2 s</option>
          <option value={5000}>5 s</option>
          <option value={10000}>10 s</option>
        </select>
      </section>
      <section className="settings-card">
        <h3>Force LLM calls to fail</h3>
        <select aria-label="Force LLM calls to fail" value={state.forced_llm_error ?? ""} onChange={(e) => void changeTester(() => api.post("/tester/simulate/llm-error", { body: { reason: e.target.value || null } }))}>
          <option value="">Off</option>
          <option value="connection">Connection refused (Ollama unreachable)</option>
          <option value="timeout">Read timeout (Ollama too slow to answer)</option>
        </select>
      </section>
      <section className="settings-card">
        <h3>Simulate backend crash</h3>
        <button
          type="button"
          className="btn danger"
          disabled={crashing}
          onClick={async () => {
            if (!window.confirm("Crash the backend?")) return;
            setCrashing(true);
            try {
              await api.post("/tester/simulate/backend-crash");
              setNote("Backend is ending now. Watch for “Backend offline” in the sidebar, then use Restart backend to recover.");
            } catch (e) {
              setError(describeError(e));
            } finally {
              setCrashing(false);
            }
          }}
        >
          {crashing ? "Crashing…" : "Crash the backend now"}
        </button>
      </section>
      <section className="settings-card">
        <h3>Report this</h3>
        <BundleBuilder overridesNote={overridesText(state)} />
      </section>
      <section className="settings-card">
        <h3>Reset app state</h3>
        <p className="muted">Re-arms the setup wizard on the next launch. No project, dataset or setting is deleted.</p>
        <div className="settings-row">
          <button
            type="button"
            className="btn secondary"
            onClick={async () => {
              try {
                await api.post("/tester/first-run");
                writeStored("orven-setup-complete", null);
                setNote("Onboarding re-armed: restart ORVEN to see it.");
              } catch (e) {
                setError(describeError(e));
              }
            }}
          >
            Force first run
          </button>
          <button type="button" className="btn secondary" onClick={() => void changeTester(() => api.post("/tester/reset"), "All tester overrides cleared.")}>
            Clear all overrides
          </button>
        </div>
      </section>
    </div>
  );
}
