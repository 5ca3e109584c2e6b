import { useCallback, useEffect, useState } from "react";
import { apiFetch } from "../../shared/api";
import { writeStored } from "../../shared/storage";
import { BundleBuilder } from "./DiagnosticsTab";

interface Flag {
  key: string;
  value: boolean;
  default: boolean;
  overridden: boolean;
}
interface TesterState {
  flags: Flag[];
  libpack_simulated: string | null;
  libpack_options: string[];
  timing_delay_ms: number;
  forced_llm_error: string | null;
}

const FLAG_TEXT: Record<string, string> = {
  chat: "AI Chat and everything that asks the local model.",
  predict: "Predictions from trained models.",
  train: "Training new models (Predict, Deep Analysis).",
  nlp: "Text analysis that needs the AI components pack.",
  forecasting: "Forecasts of time series.",
  advanced_stats: "The advanced statistical tests.",
};

async function readTesterReply<T>(res: Response): Promise<T> {
  // A reply that is not JSON is told by its status below.
  const reply = (await res.json().catch(() => null)) as { data?: T; detail?: unknown; error?: string } | null;
  if (!res.ok || !reply) throw new Error(typeof reply?.detail === "string" ? reply.detail : reply?.error || `Request failed (${res.status})`);
  return reply.data as T;
}

async function testerPost<T>(path: string, body: unknown): Promise<T> {
  return readTesterReply<T>(await apiFetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }));
}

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
  const [state, setState] = useState<TesterState | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [crashing, setCrashing] = useState(false);
  const load = useCallback(() => {
    apiFetch("/tester/state")
      .then((res) => readTesterReply<TesterState>(res))
      .then(setState, (e: Error) => setError(e.message));
  }, []);
  useEffect(load, [load]);
  const changeTester = async (path: string, body: unknown, done?: string) => {
    setError(null);
    try {
      setState(await testerPost<TesterState>(path, body));
      if (done) setNote(done);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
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
              <input type="checkbox" checked={f.value} onChange={(e) => void changeTester("/tester/flags", { key: f.key, value: e.target.checked })} /> {f.key}
            </label>
            {f.overridden && <span className="muted">overridden</span>}
            <span className="muted">Shipped default: {f.default ? "on" : "off"}</span>
            <span className="muted">{FLAG_TEXT[f.key] ?? "Feature gate."}</span>
            {f.overridden && (
              <button type="button" className="btn ghost size-sm" onClick={() => void changeTester("/tester/flags", { key: f.key, value: null })}>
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
          onChange={(e) => void changeTester("/tester/simulate/libpack", { reason: e.target.value || null }, e.target.value ? `Simulating "${e.target.value}".` : "Simulation cleared.")}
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
        <select aria-label="Slow down LLM calls" value={state.timing_delay_ms} onChange={(e) => void changeTester("/tester/timing", { delay_ms: Number(e.target.value) })}>
          <option value={0}>Off</option>
          <option value={2000}>2 s</option>
          <option value={5000}>5 s</option>
          <option value={10000}>10 s</option>
        </select>
      </section>
      <section className="settings-card">
        <h3>Force LLM calls to fail</h3>
        <select aria-label="Force LLM calls to fail" value={state.forced_llm_error ?? ""} onChange={(e) => void changeTester("/tester/simulate/llm-error", { reason: e.target.value || null })}>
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
              await testerPost("/tester/simulate/backend-crash", {});
              setNote("Backend is ending now. Watch for “Backend offline” in the sidebar, then use Restart backend to recover.");
            } catch (e) {
              setError(e instanceof Error ? e.message : String(e));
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
                await testerPost("/tester/first-run", {});
                writeStored("orven-setup-complete", null);
                setNote("Onboarding re-armed: restart ORVEN to see it.");
              } catch (e) {
                setError(e instanceof Error ? e.message : String(e));
              }
            }}
          >
            Force first run
          </button>
          <button type="button" className="btn secondary" onClick={() => void changeTester("/tester/reset", {}, "All tester overrides cleared.")}>
            Clear all overrides
          </button>
        </div>
      </section>
    </div>
  );
}
