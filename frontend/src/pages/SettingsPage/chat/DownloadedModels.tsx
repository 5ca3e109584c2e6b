import { useState } from "react";
import { api, useApiQuery } from "../../../shared/api";
import { capabilityTierName } from "../../../shared/hardware/hardwareTiers";
import { RoleFallbackNotice, type ModelRoles } from "./RoleFallbackNotice";
import { saveFailureText } from "../saveFailure";
import { freeSpaceText, isActiveName, shortDigest, type ModelList } from "./chatRules";

interface Props {
  current: string;
  list: ModelList | null;
  /** The installed models could not be read. */
  failed: boolean;
  reload: () => void;
  onDownload: (name: string) => void;
  onSetActive: (name: string) => Promise<unknown>;
  /** Re-pulls the active model; null while a check runs. */
  onCheckUpdates: ((name: string) => void) | null;
  roles: ModelRoles | null;
}

export function DownloadedModels({ current, list, failed, reload, onDownload, onSetActive, onCheckUpdates, roles }: Props) {
  const [confirming, setConfirming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<{ name: string; text: string } | null>(null);
  const [cleaning, setCleaning] = useState(false);
  const [cleanLine, setCleanLine] = useState<string | null>(null);
  const [browse, setBrowse] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);

  const remove = async (name: string) => {
    setDeleting(true);
    setDeleteError(null);
    try {
      await api.post("/ollama/models/delete", { body: { name } });
      reload();
    } catch (e) {
      setDeleteError({ name, text: saveFailureText(e, "Delete failed.") });
    }
    setDeleting(false);
    setConfirming(null);
  };

  const freeSpace = async () => {
    setCleaning(true);
    try {
      setCleanLine(freeSpaceText((await api.post("/ollama/models/free-space")) ?? {}));
    } catch (e) {
      setCleanLine(saveFailureText(e, "Could not free model space."));
    }
    setCleaning(false);
  };

  // Read each time the list opens; while it reads again the list says it is loading.
  const options = useApiQuery("/hardware/model-options", { params: { query: { mode: "advanced" } }, enabled: browse });
  const offered = options.loading ? null : options.error ? "failed" : options.data ? (options.data.models ?? []) : null;
  const loadOffered = options.reload;

  const installed = list?.installed ?? [];
  const total = installed.reduce((s, m) => s + (m.size_gb ?? 0), 0);
  const had = (id: string) => installed.some((m) => m.name === id || m.name.startsWith(id));

  return (
    <>
      <section className="settings-card" aria-labelledby="downloaded-h">
        <div className="settings-row">
          <h3 id="downloaded-h">Downloaded models</h3>
          {current && (
            <button
              type="button"
              className="btn"
              title="Re-pull the active model: Ollama fetches only changed layers"
              disabled={!onCheckUpdates}
              onClick={() => onCheckUpdates?.(current)}
            >
              Check for updates
            </button>
          )}
          {installed.length > 0 && <span className="muted">{total.toFixed(1)} GB total</span>}
        </div>
        {list === null ? (
          <p className="muted">Loading downloaded models…</p>
        ) : failed ? (
          <p className="danger-text">
            Could not load your downloaded models.{" "}
            <button type="button" className="link-button" onClick={reload}>
              Retry
            </button>
          </p>
        ) : installed.length === 0 ? (
          <p className="muted">No models installed yet: download one above.</p>
        ) : (
          <ul className="keymap-rows">
            {installed.map((m) => {
              const active = isActiveName(m.name, current);
              let detail = `${(m.size_gb ?? 0).toFixed(1)} GB`;
              if (m.is_embedding) detail += " · helper model that powers data search, not a chat model";
              else if (m.is_recommended) detail += " · recommended";
              return (
                <li key={m.name} className="settings-row" data-model={m.name}>
                  <strong title={m.name}>{m.display_name || m.name}</strong>
                  <span className="muted">
                    {detail}
                    {active && m.digest && (
                      <>
                        {" · "}
                        <span title={m.digest}>{shortDigest(m.digest)}</span>
                      </>
                    )}
                  </span>
                  {m.is_embedding ? (
                    <span className="muted">Required</span>
                  ) : active ? (
                    <span className="success-text">Active</span>
                  ) : confirming === m.name ? (
                    <>
                      <button type="button" className="btn" disabled={deleting} onClick={() => void remove(m.name)}>
                        {deleting ? "Deleting…" : "Confirm"}
                      </button>
                      <button type="button" className="btn" onClick={() => setConfirming(null)}>
                        Cancel
                      </button>
                    </>
                  ) : (
                    <button type="button" className="btn" aria-label={`Delete model ${m.name}`} onClick={() => setConfirming(m.name)}>
                      Delete
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        {deleteError && (
          <div className="danger-text" role="alert">
            {deleteError.text}{" "}
            <button type="button" className="link-button" onClick={() => void remove(deleteError.name)}>
              Retry
            </button>
          </div>
        )}
      </section>
      <section className="settings-card" aria-labelledby="free-space-h">
        <h3 id="free-space-h">Free unused model space</h3>
        <p className="muted">Remove model files that nothing uses any more.</p>
        <button type="button" className="btn" disabled={cleaning} onClick={() => void freeSpace()}>
          {cleaning ? "Cleaning…" : "Free unused model space"}
        </button>
        <p role="status">{cleanLine}</p>
      </section>
      <section className="settings-card" aria-labelledby="browse-h">
        <button
          type="button"
          className="link-button"
          aria-expanded={browse}
          onClick={() => setBrowse(!browse)}
        >
          <span id="browse-h">Browse &amp; download other models</span>
        </button>
        <p className="muted">Compare performance tiers and pull a model you don't have yet.</p>
        {browse && <RoleFallbackNotice roles={roles} />}
        {browse &&
          (offered === null ? (
            <p className="muted">Loading available models…</p>
          ) : offered === "failed" ? (
            <p className="danger-text">
              Could not load the list of models available to download.{" "}
              <button type="button" className="link-button" onClick={loadOffered}>
                Retry
              </button>
            </p>
          ) : offered.length === 0 ? (
            <p className="muted">No models fit your hardware.</p>
          ) : (
            <ul className="keymap-rows">
              {offered.map((m) => {
                const have = had(m.id);
                const active = have && isActiveName(m.id, current);
                return (
                  <li key={m.id} className="settings-row" data-offered={m.id}>
                    <strong title={m.id}>{m.display_name || m.id}</strong>
                    {m.recommended && <span className="success-text">Recommended</span>}
                    <span className="muted">
                      {typeof m.capability_tier === "number" ? capabilityTierName(m.capability_tier) : "Tier ?"} · {m.size_gb} GB · {m.family}
                      {m.estimate_basis && (
                        <>
                          {" · "}
                          {m.over_time_limit ? <span className="warning-text">Slow on your hardware</span> : m.estimate_basis}
                        </>
                      )}
                    </span>
                    {m.recommendation_note && <p className="muted">{m.recommendation_note}</p>}
                    {active ? (
                      <span className="success-text">Active</span>
                    ) : have ? (
                      <button type="button" className="btn" disabled={busy === m.id} onClick={() => {
                          setBusy(m.id);
                          void onSetActive(m.id).finally(() => setBusy(null));
                        }}>
                        {busy === m.id ? "Setting…" : "Set active"}
                      </button>
                    ) : (
                      <button type="button" className="btn" aria-label={`Download ${m.id}`} onClick={() => onDownload(m.id)}>
                        Download
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          ))}
      </section>
    </>
  );
}
