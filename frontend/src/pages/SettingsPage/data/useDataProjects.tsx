import { useCallback, useEffect, useState } from "react";
import { apiJson } from "../../../shared/api";

export interface ProjectItem {
  id: string;
  name: string;
}

/** The projects for the Data tab's project select; the first is chosen when none is. */
export function useDataProjects() {
  const [projects, setProjects] = useState<ProjectItem[]>([]);
  const [chosen, setChosen] = useState<string>("");
  const reload = useCallback(() => {
    apiJson<ProjectItem[] | { projects: ProjectItem[] }>("/projects")
      .then((r) => {
        const list = Array.isArray(r.data) ? r.data : (r.data?.projects ?? []);
        setProjects(list);
        setChosen((c) => (c && list.some((p) => p.id === c) ? c : (list[0]?.id ?? "")));
      })
      // The list stays as it was when the projects cannot be read.
      .catch(() => null);
  }, []);
  useEffect(reload, [reload]);
  return { projects, chosen, setChosen, reload };
}

export function ProjectSelect({ projects, chosen, onChange }: { projects: ProjectItem[]; chosen: string; onChange: (id: string) => void }) {
  if (projects.length === 0) return <p className="muted">No projects found</p>;
  return (
    <select aria-label="Project" value={chosen} onChange={(e) => onChange(e.target.value)}>
      {projects.map((p) => (
        <option key={p.id} value={p.id}>
          {p.name}
        </option>
      ))}
    </select>
  );
}
