export const ACTIVE_PROJECT = "orven-active-project";
export const ACTIVE_PROJECT_NAME = "orven-active-project-name";

/** "Go to project →": remembers the project as the active one; the caller navigates to "/". */
export function rememberProject(projectId: string | undefined, projectName: string | undefined): void {
  if (!projectId) return;
  try {
    localStorage.setItem(ACTIVE_PROJECT, projectId);
    localStorage.setItem(ACTIVE_PROJECT_NAME, projectName ?? "");
  } catch {
    // Storage refused (private mode): the page still navigates.
  }
}
