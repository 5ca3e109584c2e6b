import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { api, useApiQuery, type BodyOf } from "../../shared/api";
import { relativeTime } from "../../shared/format/dates";
import { tierName } from "../../shared/hardware/tierDisplay";
import { resetHints } from "../../shared/hints/hintStore";
import { useOverlay } from "../../shared/overlay/OverlayContext";
import { isShell } from "../../shared/shell/bridge";
import { shellCommands, type AppIdentity } from "../../shared/shell/commands";
import { readStored, writeStored } from "../../shared/storage";
import { saveFailureText } from "./saveFailure";
import { useToast } from "../../shared/toast/ToastContext";
import { sendUiAction } from "../../shared/usage/events";
import { setExperienceLevel, useExperienceLevel } from "../../shared/experienceLevel";
import { useTemplatesFeature } from "../../shared/templatesFeature";
import { useDemoLibrary } from "../../shared/demo";
import { openExternalLink } from "../../shared/shell/externalLinks";
import LegalDocDialog from "../../shared/legal/LegalDocDialog";
import { ModelLicenceNotice } from "./ModelLicenceNotice";
import { MODEL_KEY } from "./chat/chatRules";

export const GENERAL_DEFAULTS = { "orven-csv-delimiter": ",", "orven-export-image-scale": "2", "orven-confirm-deletes": "typed" } as const;
type DefaultKey = keyof typeof GENERAL_DEFAULTS;

function useStoredChoice(key: DefaultKey): [string, (v: string) => void] {
  const [value, setValue] = useState(() => readStored(key) ?? GENERAL_DEFAULTS[key]);
  return [
    value,
    (v: string) => {
      setValue(v);
      writeStored(key, v);
    },
  ];
}

/** An http(s) address on this computer (localhost, 127.0.0.1 or [::1]) with an optional port and slash. */
export function isLocalEngineUrl(text: string): boolean {
  return /^https?:\/\/(localhost|127\.0\.0\.1|\[::1\])(:\d+)?\/?$/i.test(text.trim());
}

type Cadence = BodyOf<"post", "/settings/sheets">["autosave_cadence"];

const CADENCES: [Cadence, string, string][] = [
  ["pause_2s", "After a 2-second pause", "At most the last 2 seconds of typing."],
  ["every_30s", "Every 30 seconds", "At most the last 30 seconds of edits."],
  ["every_5m", "Every 5 minutes", "At most the last 5 minutes of edits."],
  ["manual", "Manual save only", "Any edits not saved by hand."],
];

function Card({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="settings-card">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export function GeneralTab({ onChangeModel, currentModel }: { onChangeModel: () => void; currentModel?: string | null }) {
  const navigate = useNavigate();
  const overlay = useOverlay();
  const { toast } = useToast();
  const level = useExperienceLevel();
  const templates = useTemplatesFeature();
  const health = useApiQuery("/health");
  const [csv, setCsv] = useStoredChoice("orven-csv-delimiter");
  const [scale, setScale] = useStoredChoice("orven-export-image-scale");
  const [confirm, setConfirm] = useStoredChoice("orven-confirm-deletes");
  const changed = [csv !== ",", scale !== "2", confirm !== "typed"].filter(Boolean).length;

  const [name, setName] = useState(() => readStored("orven-username") ?? "");
  const [nameSaved, setNameSaved] = useState(false);
  const saveName = () => {
    const t = name.trim();
    writeStored("orven-username", t || null);
    setName(t);
    setNameSaved(true);
    setTimeout(() => setNameSaved(false), 1_000);
  };

  const [engineUrl, setEngineUrl] = useState<string | null>(null);
  const shownUrl = engineUrl ?? health.data?.ollama_base_url ?? "http://localhost:11434";
  const [engineMsg, setEngineMsg] = useState<string | null>(null);
  const saveEngine = async () => {
    try {
      await api.post("/settings/ollama-url", { body: { url: shownUrl } });
      setEngineMsg("Saved");
    } catch (e) {
      toast({ variant: "error", message: saveFailureText(e) });
    }
  };

  return (
    <div className="settings-stack">
      {changed > 0 && (
        <div className="settings-strip">
          <span>
            {changed} setting{changed === 1 ? "" : "s"} changed from defaults
          </span>
          <button
            type="button"
            className="btn secondary size-sm"
            onClick={() => {
              setCsv(",");
              setScale("2");
              setConfirm("typed");
            }}
          >
            Reset to defaults
          </button>
        </div>
      )}

      <Card title="Profile">
        <label>
          Your name
          <input type="text" value={name} onChange={(e) => setName(e.target.value)} onBlur={saveName} />
        </label>
        {nameSaved && <span className="saved-mark">Saved</span>}
      </Card>

      <Card title="Experience level">
        <p className="muted">
          Simple hides technical knobs (hyperparameters, cross-validation folds, network architecture, correlation methods) behind sensible defaults. Advanced shows every option.
        </p>
        <div role="radiogroup" aria-label="Experience level" className="settings-choices">
          {(["simple", "advanced"] as const).map((l) => (
            <label key={l}>
              <input type="radio" name="experience" checked={level === l} onChange={() => setExperienceLevel(l)} /> {l === "simple" ? "Simple" : "Advanced"}
            </label>
          ))}
        </div>
      </Card>

      <Card title="Ollama Connection">
        <p className="muted">Change this to use a remote Ollama server instead of your local machine.</p>
        <input type="url" aria-label="Ollama connection URL" value={shownUrl} onChange={(e) => setEngineUrl(e.target.value)} />
        <button type="button" className="btn secondary" onClick={() => void saveEngine()}>
          Update Connection
        </button>
        {engineMsg && <span className="saved-mark">{engineMsg}</span>}
        {!isLocalEngineUrl(shownUrl) && <p className="warning-text">Connecting to a remote server. Ensure it's on your trusted network.</p>}
      </Card>

      <ProxyCard />

      <Card title="Question sets">
        <label className="switch-row">
          <input type="checkbox" checked={templates.enabled} onChange={(e) => templates.setEnabled(e.target.checked)} /> Show Question sets in the sidebar
        </label>
        <p className="muted">Save a set of questions and re-run it later on new data. Off by default: turn it on to add Question sets to the sidebar.</p>
        <p className="muted">When you ask the same questions again and again in Chat, ORVEN offers to turn this on for you.</p>
      </Card>

      <SheetsCard />

      <Card title="Help hints">
        <HintsReset />
      </Card>

      <Card title="Product tour">
        <p className="muted">A short walk through the app: upload, ask a question, keep the work.</p>
        <button type="button" className="btn secondary" onClick={() => overlay.openOverlay("tour")}>
          Take the tour again
        </button>
      </Card>

      <Card title="Delete confirmation">
        <label className="switch-row">
          <input type="checkbox" checked={confirm === "typed"} onChange={(e) => setConfirm(e.target.checked ? "typed" : "oneclick")} /> Require typed delete confirmation
        </label>
        <p className="muted">When on, deleting a project or dataset requires typing its name to confirm. Turn off for one-click deletes. (Bulk deletes always require confirmation.)</p>
      </Card>

      <Card title="Exports">
        <p className="muted">Default resolution for figures exported from Charts (per-figure override still available there).</p>
        <label>
          Default image resolution
          <select value={scale} onChange={(e) => setScale(e.target.value)}>
            <option value="1">Screen (1×)</option>
            <option value="2">Print (2×)</option>
            <option value="3">Journal (3× · ~300 DPI)</option>
          </select>
        </label>
        <label>
          CSV delimiter
          <select value={csv} onChange={(e) => setCsv(e.target.value)}>
            <option value=",">Comma ( , )</option>
            <option value=";">Semicolon ( ; )</option>
            <option value="tab">Tab</option>
          </select>
        </label>
      </Card>

      {isShell() && (
        <Card title="Closing ORVEN">
          <p className="muted">
            Closing the window leaves ORVEN working in the background so uploads and analyses finish on their own: open it again any time to pick up where you left off. Quitting stops everything until you next open ORVEN.
          </p>
          <button
            type="button"
            className="btn secondary"
            onClick={() => {
              sendUiAction({ action: "close", target: "quit_full", screen: "settings" });
              // A refused quit leaves the app open, which the user sees.
              void shellCommands.requestQuit().catch(() => {});
            }}
          >
            Quit ORVEN
          </button>
        </Card>
      )}

      {isShell() && <MacRemoval />}

      <AboutCard version={health.data?.version} model={currentModel || readStored(MODEL_KEY)} onChangeModel={onChangeModel} onSetup={() => void navigate("/setup/hardware")} />
      <WhatsNew />
    </div>
  );
}

/** Moving the app to the Trash is offered only where the plan says it can be done. */
function MacRemoval() {
  const plan = useApiQuery("/mac-uninstall/plan");
  if (!plan.data) return null;
  if (plan.data.reason === "translocated") {
    return (
      <Card title="Remove ORVEN from this Mac">
        <p className="muted">{plan.data.message}</p>
      </Card>
    );
  }
  // Everywhere else (this desktop included) the plan answers not supported: no section.
  return null;
}

function ProxyCard() {
  const { toast } = useToast();
  const current = useApiQuery("/settings/proxy");
  const [url, setUrl] = useState<string | null>(null);
  const [username, setUsername] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [edited, setEdited] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; message: string } | null>(null);
  if (current.error && !current.data) return null;
  const configured = current.data?.configured === true;
  const shownUrl = url ?? current.data?.url ?? "";
  const shownUser = username ?? current.data?.username ?? "";
  const body = () => ({ url: shownUrl, username: shownUser, ...(edited ? { password } : {}) });
  const save = async () => {
    try {
      await api.post("/settings/proxy", { body: body() });
    } catch (e) {
      toast({ variant: "error", message: saveFailureText(e) });
      return;
    }
    setEdited(false);
    setPassword("");
    current.reload();
  };
  const remove = async () => {
    try {
      await api.post("/settings/proxy", { body: { url: "", username: "", password: "" } });
    } catch (e) {
      toast({ variant: "error", message: saveFailureText(e) });
      return;
    }
    setUrl("");
    setUsername("");
    current.reload();
  };
  const test = async () => {
    setTesting(true);
    setResult(null);
    try {
      const r = await api.post("/settings/proxy/test", { body: body() });
      setResult(r ? { ok: r.ok === true, message: r.message ?? "" } : { ok: false, message: "No response from the backend." });
    } catch (e) {
      setResult({ ok: false, message: saveFailureText(e) });
    }
    setTesting(false);
  };
  return (
    <Card title="Network Proxy">
      <p className="muted">Route the local AI engine's connections and model downloads through your organisation's proxy.</p>
      <p className="muted">
        This does not cover ORVEN's own update check or the installer download: both run outside the proxy today, so on a network that requires one, the update check will not succeed and no update banner will appear.
      </p>
      <input type="url" aria-label="Proxy address" placeholder="http://proxy.example.com:8080" value={shownUrl} onChange={(e) => setUrl(e.target.value)} />
      <input type="text" aria-label="Username (optional)" placeholder="Username (optional)" value={shownUser} onChange={(e) => setUsername(e.target.value)} />
      <input
        type="password"
        aria-label="Proxy password"
        placeholder={configured ? "Password (leave blank to keep current)" : "Password (optional)"}
        value={password}
        onChange={(e) => {
          setPassword(e.target.value);
          setEdited(true);
        }}
      />
      <div className="settings-row">
        <button type="button" className="btn secondary" onClick={() => void save()}>
          Save
        </button>
        <button type="button" className="btn secondary" disabled={testing || !shownUrl.trim()} onClick={() => void test()}>
          {testing ? "Testing..." : "Test Connection"}
        </button>
        {configured && (
          <button type="button" className="btn ghost" onClick={() => void remove()}>
            Remove proxy
          </button>
        )}
      </div>
      {result && <p className={result.ok ? "success-text" : "danger-text"}>{result.message}</p>}
      {configured && <p className="muted">ORVEN's setup downloads use this proxy.</p>}
    </Card>
  );
}

function SheetsCard() {
  const { toast } = useToast();
  const current = useApiQuery("/settings/sheets");
  const [value, setValue] = useState<string | null>(null);
  if (current.error || !current.data) return null;
  const shown = value ?? current.data.autosave_cadence ?? "pause_2s";
  const window = CADENCES.find((c) => c[0] === shown)?.[2] ?? "";
  return (
    <Card title="Sheets autosave">
      <select
        aria-label="Sheets autosave"
        value={shown}
        onChange={async (e) => {
          const picked = CADENCES.find((c) => c[0] === e.target.value)?.[0];
          if (!picked) return;
          const before = shown;
          setValue(picked);
          try {
            await api.post("/settings/sheets", { body: { autosave_cadence: picked } });
          } catch (err) {
            setValue(before);
            toast({ variant: "error", message: saveFailureText(err) });
          }
        }}
      >
        {CADENCES.map(([id, label]) => (
          <option key={id} value={id}>
            {label}
          </option>
        ))}
      </select>
      <p className="muted">How often edits in Sheets are folded into one recorded, undoable version. A longer window means fewer versions but a bigger undo step. {window}</p>
    </Card>
  );
}

function HintsReset() {
  const { toast } = useToast();
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  return (
    <>
      <p className="muted">Bring back the explanations you've dismissed, including the product tour.</p>
      <button
        type="button"
        className="btn secondary"
        disabled={busy}
        onClick={async () => {
          setBusy(true);
          try {
            const ok = await resetHints();
            if (ok) setDone(true);
            else toast({ variant: "error", message: "Could not reset hints. Please try again." });
          } catch (e) {
            toast({ variant: "error", message: e instanceof Error && e.message ? e.message : "Could not reset hints. Please try again." });
          } finally {
            setBusy(false);
          }
        }}
      >
        {busy ? "Resetting…" : "Show hints again"}
      </button>
      {done && <p className="success-text">Hints you dismissed will show again the next time you visit each page.</p>}
    </>
  );
}

const LEGAL_DEFAULTS = [
  { id: "terms-of-use", title: "Terms of Use" },
  { id: "privacy-policy", title: "Privacy Policy" },
  { id: "acceptable-use-policy", title: "Acceptable Use Policy" },
  { id: "ai-disclaimer", title: "AI Output Disclaimer" },
];

export const AI_NOTICE =
  "ORVEN uses AI that runs on this computer. It can misread your question, write the wrong calculation, or describe results incorrectly. It is a tool to help you explore data, not professional advice. Check results before you use them.";

function AboutCard({ version, model, onChangeModel, onSetup }: { version?: string; model?: string | null; onChangeModel: () => void; onSetup: () => void }) {
  const hw = useApiQuery("/hardware", { ttlMs: 60_000 });
  const check = useApiQuery("/settings/update-check", { enabled: isShell() });
  const cite = useApiQuery("/settings/citation/tool");
  const [identity, setIdentity] = useState<AppIdentity | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  useEffect(() => {
    if (!isShell()) return;
    // Without the identity the build line is simply left out.
    shellCommands.appIdentity().then(setIdentity).catch(() => {});
  }, []);
  const tier = hw.data?.tier;
  const listed = useApiQuery("/legal/documents", { ttlMs: 300_000 });
  const docs = Array.isArray(listed.data) && listed.data.length ? listed.data : LEGAL_DEFAULTS;
  const [reading, setReading] = useState<string | null>(null);
  const copy = (label: string, text: string) => {
    void navigator.clipboard?.writeText(text).then(() => {
      setCopied(label);
      setTimeout(() => setCopied(null), 1_500);
    });
  };
  const download = (name: string, text: string) => {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
    a.download = name;
    a.click();
    URL.revokeObjectURL(a.href);
  };
  return (
    <Card title="About">
      <p className="settings-wordmark">ORVEN</p>
      <p className="muted">Local data analysis that stays on your computer.</p>
      <p>Version v{version ?? "…"}</p>
      {tier && <p>Hardware tier: {tierName(tier)}</p>}
      {isShell() && check.data && (
        <p>
          {check.data.last_checked_at
            ? `Last update check: ${relativeTime(check.data.last_checked_at)}${check.data.last_outcome === "failed" ? " · could not reach the update server" : ""}`
            : "Last update check: not yet run"}
        </p>
      )}
      {identity && identity.identifier !== "com.orven.app" && (
        <p title={identity.data_dir}>
          Build: {identity.product_name} ({identity.identifier})
        </p>
      )}
      <p>During normal use, your data stays on this computer.</p>
      {cite.data?.cff && cite.data?.bibtex && (
        <div className="settings-cite">
          <h4>Cite ORVEN</h4>
          {(
            [
              ["CITATION.cff", cite.data.cff, "CITATION.cff"],
              ["BibTeX", cite.data.bibtex, "orven.bib"],
            ] as const
          ).map(([label, text, file]) => (
            <div key={label} className="settings-row">
              <span>{label}</span>
              <button type="button" className="btn ghost size-sm" onClick={() => copy(label, text)}>
                {copied === label ? "Copied" : "Copy"}
              </button>
              <button type="button" className="btn ghost size-sm" onClick={() => download(file, text)}>
                Download
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="settings-ai-notice" role="note">
        <p>{AI_NOTICE}</p>
        <button type="button" className="link-button" onClick={() => setReading("ai-disclaimer")}>
          Read the AI Output Disclaimer
        </button>
      </div>
      <ModelLicenceNotice model={model} />
      <DemoCredits />
      {docs.length > 0 && (
        <>
          <h4>Legal documents (stored in the app, readable offline)</h4>
          <ul>
            {docs.map((d, i) => (
              <li key={d.id ?? i}>
                {d.id ? (
                  <button type="button" className="link-button" onClick={() => setReading(d.id!)}>
                    {d.title ?? d.id}
                  </button>
                ) : (
                  d.title
                )}
              </li>
            ))}
          </ul>
        </>
      )}
      {reading && <LegalDocDialog docId={reading} onClose={() => setReading(null)} onOpenDoc={setReading} />}
      <div className="settings-row">
        <button type="button" className="btn secondary" onClick={onChangeModel}>
          Change model →
        </button>
        <button type="button" className="btn secondary" onClick={onSetup}>
          Re-run setup →
        </button>
      </div>
    </Card>
  );
}

function DemoCredits() {
  const demos = useDemoLibrary();
  const credited = demos.types.filter((t) => t.source?.name);
  if (!credited.length) return null;
  return (
    <>
      <h4>Demo datasets</h4>
      <ul className="demo-credits">
        {credited.map((t) => (
          <li key={t.id}>
            {t.title}: {t.source!.name}.{" "}
            {t.source!.url && (
              <button type="button" className="link-button" onClick={() => void openExternalLink(t.source!.url!)}>
                Source
              </button>
            )}{" "}
            {t.source!.license &&
              (t.source!.license_url ? (
                <button type="button" className="link-button" onClick={() => void openExternalLink(t.source!.license_url!)}>
                  {t.source!.license}
                </button>
              ) : (
                <span>{t.source!.license}</span>
              ))}
          </li>
        ))}
      </ul>
    </>
  );
}

function WhatsNew() {
  const notes = useApiQuery("/settings/release-notes");
  if (notes.error) return null;
  const entries = notes.data ? (Array.isArray(notes.data.entries) ? notes.data.entries : []) : null;
  return (
    <Card title="What's new">
      {entries === null ? (
        <p className="muted">Loading…</p>
      ) : entries.length === 0 ? (
        <p className="muted">No release notes yet. This fills in the first time ORVEN updates.</p>
      ) : (
        entries.map((e) => (
          <div key={e.version} className="release-note">
            <strong>v{e.version}</strong> {e.installed_at && <span className="muted">{new Date(e.installed_at).toLocaleDateString()}</span>}
            {typeof e.result_affecting === "string" && e.result_affecting ? (
              <p>This release changed a result: {e.result_affecting}</p>
            ) : e.result_affecting === false ? (
              <p>No changes to how results are calculated in this version.</p>
            ) : null}
            <p>{e.notes || "Updated to this version. Detailed notes appear here when ORVEN updates itself."}</p>
          </div>
        ))
      )}
    </Card>
  );
}
