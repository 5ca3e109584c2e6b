import { useEffect, useRef } from "react";
import { api } from "../api";
import { normalizeLastScreen } from "./lastScreen";

/** Tells the backend which screen a project was last on, once per project and screen. */
export function useLastScreenReport(projectId: string | null, path: string): void {
  const lastSent = useRef<string | null>(null);
  useEffect(() => {
    if (!projectId) return;
    const screen = normalizeLastScreen(path);
    if (!screen) return;
    const key = `${projectId}\u0000${screen}`;
    if (lastSent.current === key) return;
    lastSent.current = key;
    // The remembered screen only picks where the project reopens; a lost
    // report costs the user nothing they would act on.
    void api
      .post("/projects/{project_id}/last-screen", { params: { path: { project_id: projectId } }, body: { path: screen } })
      .catch(() => {});
  }, [projectId, path]);
}
