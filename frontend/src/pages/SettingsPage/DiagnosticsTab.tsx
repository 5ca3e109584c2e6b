import { useEffect, useRef, useState } from "react";
import { api, useApiQuery, type ReplyOf } from "../../shared/api";
import { useBackendStatus } from "../../shared/backend/backendStatusContext";
import { SavedPathLine } from "../../shared/components/SavedPathLine";
import { saveFailureText } from "./saveFailure";

const TPS_EVERY_MS = 20_000;
const TPS_MAX_FAILURES = 10;
const KIND_NAMES: Record<string, string> = { query_complete: "AI Chat answers", enrichment: "Enrichment", factor_rank: "Factor ranking" };

export function kindName(kind: string): string {
  return KIND_NAMES[kind] ?? kind.replace(/_/g, " ");
}

interface Manifest {
  app?: { version?: string; channel?: string };
  hardware?: { tier?: string; ram_gb?: number | null; vram_gb?: number | null };
  ollama?: { reachable?: boolean; model?: string | null; model_present?: boolean };
  database?: { integrity_ok?: boolean; size_mb?: number };
  enrichment_queue?: { type: string; status: string; count: number }[];
}

/** The lines of the manifest summary. */
export function manifestLines(m: Manifest): string[] {
  const q = m.enrichment_queue ?? [];
  return [
    `App: v${m.app?.version ?? "?"} (${m.app?.channel ?? "?"})`,
    `Hardware: ${m.hardware?.tier ?? "?"} · ${m.hardware?.ram_gb ?? "?"} GB RAM · ${m.hardware?.vram_gb ?? 0} GB VRAM`,
    `Ollama: ${m.ollama?.reachable ? "reachable" : "unreachable"} · model ${m.ollama?.model || "unset"} ${m.ollama?.model_present ? "(present)" : "(not pulled)"}`,
    `Database: ${m.database?.integrity_ok ? "integrity OK" : "integrity FAILED"} · ${m.database?.size_mb ?? 0} MB`,
    `Enrichment queue: ${q.length ? q.map((x) => `${x.type}: ${x.status} ×${x.count}`).join(", ") : "empty"}`,
  ];
}

function Performance() {
  const status = useBackendStatus();
  const stats = useApiQuery("/telemetry/stats").data;
  // Throughput is read every 20 s until ten reads in a row failed; reopening the panel tries again.
  const [lost, setLost] = useState(false);
  const tpsRead = useApiQuery("/telemetry/tps", { enabled: !lost, refetchInterval: TPS_EVERY_MS });
  const tps = tpsRead.data;
  const failures = useRef(0);
  const failed = tpsRead.error;
  useEffect(() => {
    if (!failed) {
      failures.current = 0;
      return;
    }
    failures.current += 1;
    if (failures.current >= TPS_MAX_FAILURES) setLost(true);
  }, [failed]);
  const kinds = Object.entries(stats ?? {});
  return (
    <section className="settings-card">
      <h3>Performance</h3>
      {lost ? (
        <p className="warning-text">Lost contact with ORVEN's backend while checking recent throughput. Reopen this panel to try again.</p>
      ) : status === "error" ? (
        <p className="warning-text">Lost contact with ORVEN's backend. Throughput will show again once it reconnects.</p>
      ) : (
        tps?.tps != null && <p>Recent throughput: {tps.tps} tokens/sec (last 60s)</p>
      )}
      <h4>Aggregate, this install</h4>
      {kinds.length === 0 ? (
        <p className="muted">No performance data recorded yet.</p>
      ) : (
        <ul>
          {kinds.map(([k, v]) => (
            <li key={k}>
              {kindName(k)} · {v.total} run{v.total === 1 ? "" : "s"}, avg {v.avg_latency_ms ?? "–"} ms · {v.errors} error{v.errors === 1 ? "" : "s"}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function BundleBuilder({ overridesNote }: { overridesNote?: string }) {
  const [includeLog, setIncludeLog] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [made, setMade] = useState<ReplyOf<"post", "/system/diagnostics/bundle"> | null>(null);
  const build = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await api.post("/system/diagnostics/bundle", { body: { include_log: includeLog } });
      if (r) setMade(r);
      else setError("Could not build the bundle.");
    } catch (e) {
      setError(saveFailureText(e));
    }
    setBusy(false);
  };
  return (
    <>
      <label className="switch-row">
        <input type="checkbox" checked={includeLog} onChange={(e) => setIncludeLog(e.target.checked)} /> Include the backend log tail
      </label>
      {includeLog && <p className="warning-text">Log lines are free text: they are redacted, but read them before you send the bundle.</p>}
      {overridesNote && <p className="muted">{overridesNote}</p>}
      <button type="button" className="btn secondary" disabled={busy} onClick={() => void build()}>
        {busy ? "Building…" : "Generate bundle"}
      </button>
      {error && <p className="danger-text">{error}</p>}
      {made && (
        <div className="bundle-summary">
          <ul>
            {manifestLines(made.manifest).map((l) => (
              <li key={l}>{l}</li>
            ))}
          </ul>
          <SavedPathLine path={made.path} copyName="orven_diagnostics.zip" filters={[["Diagnostics bundle", ["zip"]]]} />
        </div>
      )}
    </>
  );
}

function BackendLog() {
  const [text, setText] = useState("");
  // The filter the shown lines were read with: the level as chosen, the text as of the
  // last refresh (Enter, the button, or a change of level).
  const [asked, setAsked] = useState({ level: "", text: "" });
  const level = asked.level;
  const read = useApiQuery("/system/diagnostics/log", {
    params: { query: { limit: 500, level: asked.level || undefined, text: asked.text || undefined } },
  });
  const lines = read.loading ? null : (read.data?.lines ?? (read.error ? [] : null));
  const failed = !!read.error && !read.loading;
  const load = (lvl: string) => {
    const next = { level: lvl, text: text.trim() };
    if (next.level === asked.level && next.text === asked.text) read.reload();
    else setAsked(next);
  };
  return (
    <section className="settings-card">
      <h3>Backend log ({lines?.length ?? 0})</h3>
      <p className="muted">Lines are redacted (paths outside the data folder, e-mail addresses, the session token), and debug lines are never shown here.</p>
      <div className="settings-row">
        <select aria-label="Log level" value={level} onChange={(e) => load(e.target.value)}>
          <option value="">All levels</option>
          {["INFO", "WARNING", "ERROR", "CRITICAL"].map((l) => (
            <option key={l} value={l}>
              {l}
            </option>
          ))}
        </select>
        <input type="search" aria-label="Filter log lines" value={text} onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void load(level)} />
        <button type="button" className="btn ghost size-sm" onClick={() => void load(level)}>
          refresh
        </button>
      </div>
      {failed ? (
        <p className="danger-text">Could not load the log. Check that ORVEN's backend is running.</p>
      ) : lines === null ? (
        <p className="muted">Loading…</p>
      ) : lines.length === 0 ? (
        <p className="muted">No log lines match.</p>
      ) : (
        <pre className="log-lines">{lines.join("\n")}</pre>
      )}
    </section>
  );
}

function VerboseLogging() {
  const read = useApiQuery("/system/diagnostics/log-level");
  const [changed, setDebug] = useState<boolean | null>(null);
  const debug = changed ?? (read.data ? read.data.debug === true : null);
  const [error, setError] = useState<string | null>(null);
  if (debug === null) return null;
  return (
    <section className="settings-card">
      <label className="switch-row">
        <input
          type="checkbox"
          checked={debug}
          onChange={async (e) => {
            const want = e.target.checked;
            setDebug(want);
            try {
              await api.post("/system/diagnostics/log-level", { body: { debug: want } });
              setError(null);
            } catch (e) {
              setDebug(!want);
              setError(saveFailureText(e));
            }
          }}
        />{" "}
        Verbose backend logging: extra detail (including data values in some places) goes to the backend log file on disk. Takes effect at once.
      </label>
      {error && <p className="danger-text">{error}</p>}
    </section>
  );
}

export function DiagnosticsTab() {
  return (
    <div className="settings-stack">
      <section className="settings-card">
        <h3>Tester diagnostics</h3>
        <p className="muted">Visible only in tester mode. Turns "it froze" or "backend offline" into a file a developer can actually diagnose from, without a terminal.</p>
        <h4>Always in the bundle</h4>
        <ul>
          <li>App and build version, and which update channel you're on</li>
          <li>Hardware tier and basic specs (RAM/VRAM, thread count, GPU acceleration)</li>
          <li>Whether Ollama is reachable, and which model is selected</li>
          <li>Database integrity status (pass/fail only)</li>
          <li>Enrichment queue counts, by job type and status</li>
          <li>Your last session/crash state (clean exit, last screen, exit code)</li>
        </ul>
        <h4>Never included</h4>
        <ul>
          <li>Cell values</li>
          <li>Column, dataset or file names (except in the optional log tail)</li>
          <li>Questions and answers</li>
          <li>Name, e-mail, institution, or any file path outside the data folder</li>
        </ul>
        <h4>Optional</h4>
        <ul>
          <li>The redacted backend log tail</li>
        </ul>
      </section>
      <Performance />
      <section className="settings-card">
        <h3>Diagnostics bundle</h3>
        <p className="muted">Builds one zip you can send to a developer. Nothing is uploaded automatically: you choose where it goes, and you can open it and check the contents first.</p>
        <BundleBuilder />
      </section>
      <BackendLog />
      <VerboseLogging />
    </div>
  );
}
