import type { ReactNode } from "react";
import { useLocation } from "react-router";
import { NoDatasetState } from "../../shared/components/NoDatasetState";
import { Spinner } from "../../shared/components/Spinner";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";

/** Pages that work on a dataset wait for the project switch and need an active dataset. */
export function DatasetGuard({ children }: { children: ReactNode }) {
  const { isProjectSwitching, activeDataset } = useActiveProject();
  const { pathname } = useLocation();
  if (isProjectSwitching) return <Spinner label="Opening project…" />;
  if (!activeDataset) return <NoDatasetState screen={pathname.split("/")[1] || "home"} />;
  return <>{children}</>;
}
