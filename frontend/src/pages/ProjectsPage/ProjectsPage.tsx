import { FolderOpen, Plus } from "lucide-react";
import { startTransition, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { ApiError, describeError, useApiMutation, useApiQuery } from "../../shared/api";
import { demoDisplayName } from "../../shared/demo/demoNames";
import { landingRoute } from "../../shared/project/lastScreen";
import type { ProjectRecord } from "../../shared/project/projectKeys";
import type { PageProps } from "../../shared/project/pageProps";
import "./ProjectsPage.css";

/**
 * A plain list of the projects, enough to open or start one. The full
 * projects page with search, history and demos replaces it.
 */
export default function ProjectsPage({ setActiveProject }: Partial<PageProps>) {
  const navigate = useNavigate();
  const list = useApiQuery<ProjectRecord[]>("/projects");
  const createProject = useApiMutation<ProjectRecord>("/projects", { method: "POST" });
  const [createError, setCreateError] = useState<string | null>(null);
  const [name, setName] = useState("");
  const projects = list.data === undefined ? null : Array.isArray(list.data) ? list.data : [];
  const error = createError ?? (list.error ? list.error.message || "Could not load your projects." : null);

  const retry = () => {
    setCreateError(null);
    list.reload();
  };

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
    setCreateError(null);
    try {
      const created = await createProject.mutate({ name: trimmed });
      setName("");
      if (created?.id) await open({ ...created, dataset_count: created.dataset_count ?? 0 });
      else list.reload();
    } catch (err) {
      // The Terms gate answers a 402 by itself; until it is shown, say why nothing happened.
      setCreateError(err instanceof ApiError && err.status === 402 ? "Accept the Terms of Use to create a project." : describeError(err, "Could not create the project."));
    }
  };

  return (
    <div className="projects-page">
      <h1>Projects</h1>
      <p className="muted">The full projects page is not built yet. You can open a project or start a new one here.</p>
      {error && (
        <div className="banner danger" role="alert">
          {error}{" "}
          <button type="button" className="btn small" onClick={retry}>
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
        <button type="submit" className="btn primary" disabled={createProject.pending || !name.trim()}>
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
