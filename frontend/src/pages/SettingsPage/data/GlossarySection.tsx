import { useState } from "react";
import { api, describeError, useApiQuery } from "../../../shared/api";
import { ProjectSelect, type ProjectItem } from "./useDataProjects";

export function GlossarySection({ projects, chosen, onChoose }: { projects: ProjectItem[]; chosen: string; onChoose: (id: string) => void }) {
  const params = { path: { project_id: chosen } };
  const read = useApiQuery("/projects/{project_id}/glossary", { params, enabled: !!chosen });
  // While the list reads again (after a change, or another project) it says it is loading.
  const terms = read.loading || read.error ? null : Array.isArray(read.data) ? read.data : null;
  const loadError = read.error && !read.loading ? describeError(read.error, "Could not load the project glossary.") : null;
  const load = read.reload;
  const [term, setTerm] = useState("");
  const [meaning, setMeaning] = useState("");
  const [saveError, setSaveError] = useState<string | null>(null);

  const remove = async (t: string) => {
    await api
      .delete("/projects/{project_id}/glossary/{term}", { params: { path: { project_id: chosen, term: t } } })
      // A failed removal shows in the reloaded list: the term is still there.
      .catch(() => null);
    load();
  };
  const add = async () => {
    setSaveError(null);
    try {
      const r = await api.post("/projects/{project_id}/glossary", { params, body: { term: term.trim(), meaning: meaning.trim() } });
      if (r?.saved !== true) {
        setSaveError(r?.reason || "Could not save that term.");
        return;
      }
      setTerm("");
      setMeaning("");
      load();
    } catch (e) {
      setSaveError(describeError(e, "Could not save that term."));
    }
  };

  return (
    <section className="settings-card">
      <h3>Project Glossary</h3>
      <p className="muted">
        Your own shorthand ("EI" for "Engineering Identity", "T1" for "wave 1 survey"). A term added here applies to every
        dataset in the chosen project when you ask Chat a question, not just one column.
      </p>
      <ProjectSelect projects={projects} chosen={chosen} onChange={onChoose} />
      {chosen && (
        <>
          {loadError ? (
            <div className="error-banner" role="alert">
              <span>{loadError}</span>{" "}
              <button type="button" onClick={load}>
                Retry
              </button>
            </div>
          ) : terms === null ? (
            <p className="muted">Loading...</p>
          ) : terms.length === 0 ? (
            <p className="muted">No terms defined for this project yet.</p>
          ) : (
            <ul className="settings-glossary">
              {terms.map((t) => (
                <li key={t.term}>
                  <strong>{t.term}</strong>: {t.meaning}{" "}
                  <button type="button" className="link-button" onClick={() => void remove(t.term)}>
                    Remove
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="settings-row">
            <input placeholder="Term (e.g. EI)" aria-label="Term (e.g. EI)" value={term} onChange={(e) => setTerm(e.target.value)} />
            <input
              placeholder="What it means (e.g. Engineering Identity)"
              aria-label="What it means (e.g. Engineering Identity)"
              value={meaning}
              onChange={(e) => setMeaning(e.target.value)}
            />
            <button type="button" disabled={!term.trim() || !meaning.trim()} onClick={() => void add()}>
              Add
            </button>
          </div>
          {saveError && (
            <p className="error-text" role="alert">
              {saveError}
            </p>
          )}
        </>
      )}
    </section>
  );
}
