import { createContext, useContext } from "react";

/** The page-wide active project and dataset, with the operations that change them. */
export interface ActiveProjectState {
  activeProject: string | null;
  activeProjectName: string;
  activeDataset: string | null;
  isProjectSwitching: boolean;
  setActiveProject: (project: unknown) => void;
  onDatasetLoaded: (name: string | null) => void;
  setActiveDataset: (name: string) => void;
}

const noop = () => {};

export const ActiveProjectContext = createContext<ActiveProjectState>({
  activeProject: null,
  activeProjectName: "",
  activeDataset: null,
  isProjectSwitching: false,
  setActiveProject: noop,
  onDatasetLoaded: noop,
  setActiveDataset: noop,
});

export const useActiveProject = () => useContext(ActiveProjectContext);
