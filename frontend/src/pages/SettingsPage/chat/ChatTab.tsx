import { useEffect, useRef, useState } from "react";
import { api, JOB_POLLING, useApiQuery, type ReplyOf } from "../../../shared/api";
import { ENGINE_ACTION_LABELS, engineAction, engineFactOf, engineStoryText, type EngineFact } from "../../../shared/engine/engineState";
import { startEngineOnRequest } from "../../../shared/shell/engineStart";
import { beginModelPull, useActiveModelPulls } from "../../../shared/setup/activeModelPulls";
import { useEngineSetup } from "../../../shared/setup/OllamaSetupContext";
import { warmUpChat } from "../../../shared/setup/chatWarmup";
import { isPullDone, isPullError } from "../../../shared/setup/ollamaPullStatus";
import { readStored, writeStored } from "../../../shared/storage";
import { useToast } from "../../../shared/toast/ToastContext";
import { useExperienceLevel } from "../../../shared/experienceLevel";
import { DownloadedModels } from "./DownloadedModels";
import { RoleFallbackNotice, type ModelRoles } from "./RoleFallbackNotice";
import { ChatOptions } from "./ChatOptions";
import { ModelLicenceNotice } from "../ModelLicenceNotice";
import { ThisComputer } from "./ThisComputer";
import { EngineTuningNotice, GpuAcceleration } from "./GpuAcceleration";
import { UPDATE_CHECK_LIMIT_MS, UPDATE_POLL_MS } from "./engineRules";
import { MODEL_KEY, optionText, selectNames, type ModelList } from "./chatRules";
import { saveFailureText } from "../saveFailure";

interface Props {
  currentModel?: string | null;
  onModelSaved?: (model: string) => void;
}

const EMPTY: ModelList = { installed: [], recommended: null, available: [] };
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The models on this computer as the tab lists them; a list that could not be read is empty. */
function modelListOf(reply: Partial<NonNullable<ReplyOf<"get", "/ollama/models">>>): ModelList {
  return { installed: reply.installed ?? [], recommended: reply.recommended ?? null, available: reply.available ?? [] };
}

type PullStatus = ReplyOf<"get", "/ollama/pull/status">;

/** Asks the engine to pull a model; null once it started, else the sentence of the refusal. */
async function startPull(name: string, fallback: string): Promise<string | null> {
  try {
    await api.post("/ollama/pull", { body: { model: name } });
    return null;
  } catch (e) {
    return saveFailureText(e, fallback);
  }
}

export function ChatTab({ currentModel, onModelSaved }: Props) {
  const level = useExperienceLevel();
  const { toast, update } = useToast();
  const [model, setModel] = useState(() => currentModel || readStored(MODEL_KEY) || "");
  const [chosen, setChosen] = useState("");
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [roles, setRoles] = useState<ModelRoles | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [manual, setManual] = useState<string | null>(null);
  const checking = useRef(false);
  const [checkingUpdate, setCheckingUpdate] = useState(false);
  const health = useApiQuery("/health");
  const models = useApiQuery("/ollama/models");
  const listFailed = !!models.error && !models.loading;
  const list = listFailed ? EMPTY : models.data ? modelListOf(models.data) : null;
  const reload = models.reload;
  const pulls = useActiveModelPulls();
  const engineSetup = useEngineSetup();

  useEffect(() => {
    if (currentModel) setModel(currentModel);
  }, [currentModel]);

  const modelSaved = (name: string) => {
    writeStored(MODEL_KEY, name);
    setModel(name);
    onModelSaved?.(name);
    // The warm-up only saves time on the first answer; chat loads the model anyway.
    void warmUpChat(true).catch(() => {});
  };

  const setActive = async (raw: string): Promise<boolean> => {
    const name = raw.trim();
    if (!name) return false;
    setSaving(true);
    setFailure(null);
    let r: ReplyOf<"post", "/settings/model">;
    try {
      r = await api.post("/settings/model", { body: { model: name, source: "user_switch" } });
    } catch (e) {
      setSaving(false);
      setFailure(saveFailureText(e));
      return false;
    }
    setSaving(false);
    setRoles(r?.roles ?? null);
    modelSaved(name);
    setSaved(true);
    setTimeout(() => setSaved(false), 2000);
    return true;
  };

  // From the list of models to download: the outcome is a toast, not the banner above.
  const setActiveFromList = async (name: string) => {
    let r: ReplyOf<"post", "/settings/model">;
    try {
      r = await api.post("/settings/model", { body: { model: name, source: "user_switch" } });
    } catch (e) {
      toast({ variant: "error", message: saveFailureText(e), duration: 6000 });
      return;
    }
    setRoles(r?.roles ?? null);
    modelSaved(name);
  };

  const download = async (name: string) => {
    const id = toast({ variant: "progress", message: `Downloading ${name}…`, progress: 5 });
    const registry = beginModelPull(name);
    try {
      const failure = await startPull(name, `Could not start the download for ${name}.`);
      if (failure !== null) {
        update(id, { variant: "error", message: failure, duration: 6000, progress: undefined });
        return;
      }
      for (let round = 0; round < 600; round++) {
        await sleep(2000);
        let status: PullStatus;
        try {
          status = await api.get("/ollama/pull/status", { params: { query: { model: name } } });
        } catch {
          continue;
        }
        if (typeof status?.progress === "number") {
          update(id, { progress: Math.max(5, status.progress) });
          registry.progress(status.progress);
        }
        if (isPullError(status)) {
          update(id, { variant: "error", message: `Download failed: ${status?.error || "unknown"}`, duration: 6000, progress: undefined });
          return;
        }
        if (isPullDone(status)) {
          registry.landed();
          update(id, { variant: "success", message: `${name} downloaded and set active.`, duration: 4000, progress: undefined });
          reload();
          await setActiveFromList(name);
          return;
        }
      }
      update(id, { variant: "error", message: "Download timed out. Check that Ollama is running and try again.", duration: 6000, progress: undefined });
    } catch {
      update(id, { variant: "error", message: "Could not reach Ollama.", duration: 5000, progress: undefined });
    } finally {
      registry.end();
    }
  };

  // One update check at a time: the engine re-pulls the model and fetches only changed layers.
  const checkForUpdates = async (name: string) => {
    if (checking.current) return;
    checking.current = true;
    setCheckingUpdate(true);
    const id = toast({ variant: "progress", message: `Checking ${name} for updates…`, progress: 10 });
    const fallback = `Could not start the update check for ${name}.`;
    try {
      const failure = await startPull(name, fallback);
      if (failure !== null) {
        update(id, { variant: "error", message: failure, duration: 6000, progress: undefined });
        return;
      }
      const began = Date.now();
      while (Date.now() - began < UPDATE_CHECK_LIMIT_MS) {
        await sleep(UPDATE_POLL_MS);
        let status: PullStatus;
        try {
          const timeout = Math.max(JOB_POLLING.tickTimeoutMs, 15_000);
          status = await api.get("/ollama/pull/status", { params: { query: { model: name } }, signal: AbortSignal.timeout(timeout) });
        } catch {
          continue;
        }
        if (typeof status?.progress === "number") update(id, { progress: Math.max(10, status.progress) });
        if (isPullError(status)) {
          update(id, { variant: "error", message: `Update failed: ${status?.error || "unknown"}`, duration: 6000, progress: undefined });
          return;
        }
        if (isPullDone(status)) {
          update(id, { variant: "success", message: `${name} is up to date.`, duration: 5000, progress: undefined });
          return;
        }
      }
      update(id, { variant: "success", message: "Update check finished.", duration: 4000, progress: undefined });
    } catch {
      update(id, { variant: "error", message: "Could not reach Ollama.", duration: 5000, progress: undefined });
    } finally {
      checking.current = false;
      setCheckingUpdate(false);
      reload();
    }
  };

  const shown = list ?? EMPTY;
  const selection = selectNames(shown, model);
  const names = selection.names;
  // "Still downloading" only while a download really runs; a model chosen but never
  // fetched (no engine to fetch it with) is said to be missing instead.
  const downloading = selection.downloading && (pulls.active || engineSetup.installing);
  const selected = chosen || model || names[0] || "";
  const engine = engineFactOf(health.data);
  const held = engine.state === "running" && !!model && names.includes(model) && shown.installed.some((m) => m.name === model);

  return (
    <div className="settings-stack">
      <section className="settings-card" aria-labelledby="active-model-h">
        <h3 id="active-model-h">Active Model</h3>
        <EngineLine fact={engine} onSetUp={engineSetup.kickoff} onStarted={health.reload} />
        <p className="muted">Choose from the AI models already on this computer.</p>
        {list === null ? (
          <p className="muted">Loading installed models…</p>
        ) : names.length === 0 ? (
          <p className="muted">
            {downloading
              ? "Your AI model is still downloading. It will appear here when it is ready."
              : engine.state === "running"
                ? "No downloaded models found. Use Browse below to download one, or enter a name manually."
                : "No AI model is on this computer. Models are downloaded through the AI engine once it runs."}
          </p>
        ) : (
          <div className="settings-row">
            <select aria-label="Installed AI model" value={selected} onChange={(e) => setChosen(e.target.value)}>
              {names.map((n) => (
                <option key={n} value={n}>
                  {optionText(n, shown)}
                </option>
              ))}
            </select>
            <button type="button" className="btn" disabled={saving} onClick={() => void setActive(selected)}>
              {saving ? "Setting…" : "Set Active"}
            </button>
            {saved && <span className="saved-mark">Saved</span>}
          </div>
        )}
        {manual === null ? (
          <button type="button" className="link-button" onClick={() => setManual("")}>
            Enter a model name manually
          </button>
        ) : (
          <div className="settings-row">
            <input type="text" aria-label="Model name" placeholder="e.g. llama3.1:8b" value={manual} onChange={(e) => setManual(e.target.value)} />
            <button type="button" className="btn" disabled={saving} onClick={() => void setActive(manual).then((done) => done && setManual(null))}>
              Use
            </button>
            <button type="button" className="btn" onClick={() => setManual(null)}>
              Cancel
            </button>
          </div>
        )}
        {failure && (
          <div className="danger-text" role="alert">
            {failure}{" "}
            <button type="button" className="link-button" onClick={() => void setActive(manual ?? selected)}>
              Retry
            </button>
          </div>
        )}
        <RoleFallbackNotice roles={roles} />
        <ModelLicenceNotice model={model || null} held={held} />
      </section>
      <ThisComputer />
      <GpuAcceleration health={health.data} />
      <EngineTuningNotice health={health.data} />
      <DownloadedModels
        current={model}
        list={list}
        failed={listFailed}
        reload={reload}
        onDownload={(name) => void download(name)}
        onSetActive={setActiveFromList}
        onCheckUpdates={checkingUpdate ? null : (name) => void checkForUpdates(name)}
        roles={roles}
      />
      <h3>Chat</h3>
      <ChatOptions advanced={level === "advanced"} />
    </div>
  );
}

/** Where the AI engine stands, with the one action that can work there; nothing while it runs. */
function EngineLine({ fact, onSetUp, onStarted }: { fact: EngineFact; onSetUp: () => void; onStarted: () => void }) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const [settingUp, setSettingUp] = useState(false);
  const text = engineStoryText(fact);
  if (!text) return null;
  const action = engineAction(fact);
  const start = async () => {
    setBusy(true);
    setFailed(false);
    const ok = await startEngineOnRequest().catch(() => false);
    setBusy(false);
    if (ok) onStarted();
    else setFailed(true);
  };
  return (
    <div className="warning-text" role="status" data-testid="engine-line">
      <p>{text}</p>
      {action === "start" && (
        <button type="button" className="btn" disabled={busy} onClick={() => void start()}>
          {busy ? "Starting…" : ENGINE_ACTION_LABELS.start}
        </button>
      )}
      {action === "setup" && !settingUp && (
        <button
          type="button"
          className="btn"
          onClick={() => {
            onSetUp();
            setSettingUp(true);
          }}
        >
          {ENGINE_ACTION_LABELS.setup}
        </button>
      )}
      {settingUp && <p className="muted">Setting up the AI engine. Models can be downloaded once it is ready.</p>}
      {failed && <p>The AI engine did not start. Try again, or restart ORVEN.</p>}
    </div>
  );
}
