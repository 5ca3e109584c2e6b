import { FolderOpen, Plus } from "lucide-react";
import { startTransition, useCallback, useEffect, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { ApiError, apiJson, describeError } from "../../shared/api";
import { demoDisplayName } from "../../shared/demo/demoNames";
import { landingRoute } from "../../shared/project/lastScreen";
import type { ProjectRecord } from "../../shared/project/projectKeys";
import type { PageProps } from "../../shared/project/pageProps";

/**
 * A plain list of the projects, enough to open or start one. The full
 * projects page with search, history and demos replaces it.
 */
export default function ProjectsPage({ setActiveProject }: Partial<PageProps>) {
  const navigate = useNavigate();
  const [projects, setProjects] = useState<ProjectRecord[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    setError(null);
    try {
      const body = await apiJson<ProjectRecord[]>("/projects");
      setProjects(Array.isArray(body.data) ? body.data : []);
    } catch (e) {
      setError(describeError(e, "Could not load your projects."));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const open = async (project: ProjectRecord) => {
    const to = await landingRoute(project);
    // The router changes the address in a transition; the project joins that
    // transition so the layout never shows (or records) the old address.
    startTransition(() => {
      void navigate(to);
      setActiveProject?.(project);
    });
  };

  const create = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (!trimmed) return;
    setBusy(true);
    try {
      const body = await apiJson<ProjectRecord>("/projects", { method: "POST", body: JSON.stringify({ name: trimmed }) });
      setName("");
      if (body.data?.id) await open({ ...body.data, dataset_count: body.data.dataset_count ?? 0 });
      else await load();
    } catch (err) {
      // The Terms gate answers a 402 by itself; until it is shown, say why nothing happened.
      setError(err instanceof ApiError && err.status === 402 ? "Accept the Terms of Use to create a project." : describeError(err, "Could not create the project."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="projects-page">
      <h1>Projects</h1>
      <p className="muted">The full projects page is not built yet. You can open a project or start a new one here.</p>
      {error && (
        <div className="banner danger" role="alert">
          {error}{" "}
          <button type="button" className="btn small" onClick={() => void load()}>
            Retry
          </button>
        </div>
      )}
      <form className="new-project" onSubmit={(e) => void create(e)}>
        <label htmlFor="new-project-name" className="sr-only">
          Project name
        </label>
        <input
          id="new-project-name"
          placeholder="New project name"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <button type="submit" className="btn primary" disabled={busy || !name.trim()}>
          <Plus aria-hidden size={16} />
          Create project
        </button>
      </form>
      {projects === null && !error && <p className="muted">Loading projects…</p>}
      {projects?.length === 0 && <p className="muted">No projects yet.</p>}
      <ul className="project-list">
        {projects?.map((p) => (
          <li key={p.id}>
            <button type="button" className="project-card" onClick={() => void open(p)}>
              <FolderOpen aria-hidden size={18} />
              <span className="project-card-name">{demoDisplayName(p.name)}</span>
              {typeof p.dataset_count === "number" && (
                <span className="muted">{p.dataset_count === 1 ? "1 dataset" : `${p.dataset_count} datasets`}</span>
              )}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
