import { api } from "../api";
import { ROUTES } from "../platform/routeTable";
import type { ProjectRecord } from "./projectKeys";

const KNOWN = new Set(ROUTES.filter((r) => !r.dynamic).map((r) => r.path));

/** The screen a project remembers: file pages count as the files list; unknown paths as nothing. */
export function normalizeLastScreen(path: string | null | undefined): string | null {
  if (typeof path !== "string") return null;
  if (path.startsWith("/files/")) return "/files";
  return KNOWN.has(path) ? path : null;
}

/** Where an opened project lands: an empty project on its files, else its last screen. */
export async function landingRoute(project: ProjectRecord): Promise<string> {
  if (project.dataset_count === 0 && !project.hidden_dataset_count) return "/files";
  try {
    const last = await api.get("/projects/{project_id}/last-screen", { params: { path: { project_id: project.id } } });
    return normalizeLastScreen(last?.path) ?? "/dashboards";
  } catch {
    return "/dashboards";
  }
}
