import { routeTitle } from "../../shared/platform/routeTable";

/** The title the title bar, the main region and the window show for a path. */
export function pageTitleFor(path: string): string {
  if (path === "/") return "Upload Dataset";
  return routeTitle(path) ?? "ORVEN";
}

export function documentTitleFor(title: string, datasetOrProject: string | null | undefined): string {
  return datasetOrProject ? `ORVEN - ${title} - ${datasetOrProject}` : `ORVEN - ${title}`;
}
