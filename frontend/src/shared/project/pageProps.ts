import type { ActiveProjectState } from "./ActiveProjectContext";

/** What the router hands to every page; each page reads the parts it needs. */
export interface PageProps {
  activeProject: string | null;
  activeProjectName: string;
  activeDataset: string | null;
  setActiveProject: (project: { id: string; name?: string } | null) => void;
  onDatasetLoaded: (name: string | null) => void;
  setActiveDataset: (name: string) => void;
  isProjectSwitching?: boolean;
  chatDisabled?: boolean;
  chatDisabledInfo?: unknown;
  chatDisabledChecking?: boolean;
}

/** The page props of the active project state. */
export function pagePropsOf(state: ActiveProjectState): PageProps {
  return {
    activeProject: state.activeProject,
    activeProjectName: state.activeProjectName,
    activeDataset: state.activeDataset,
    setActiveProject: state.setActiveProject,
    onDatasetLoaded: state.onDatasetLoaded,
    setActiveDataset: state.setActiveDataset,
    isProjectSwitching: state.isProjectSwitching,
  };
}
