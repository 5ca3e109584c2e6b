import { createContext, useContext } from "react";
import type { ActiveProjectState } from "./useActiveProjectState";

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
