import { useState } from "react";
import { useApiQuery } from "../../../shared/api";

export interface ProjectItem {
  id: string;
  name: string;
}

/** The projects for the Data tab's project select; the first is chosen when none is. */
export function useDataProjects() {
  // The list stays as it was when the projects cannot be read.
  const read = useApiQuery("/projects");
  const projects: ProjectItem[] = read.data ?? [];
  const [picked, setChosen] = useState<string>("");
  const chosen = picked && projects.some((p) => p.id === picked) ? picked : (projects[0]?.id ?? "");
  return { projects, chosen, setChosen, reload: read.reload };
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
