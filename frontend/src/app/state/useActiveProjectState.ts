import { useCallback, useEffect, useRef, useState } from "react";
import { DATASETS_CACHE_TTL_MS } from "../../shared/api";
import { api } from "../../shared/api/api";
import { isRecord } from "../../shared/api/checked";
import { chooseDataset } from "../../shared/project/datasetChoice";
import {
  ACTIVE_PROJECT_KEY,
  ACTIVE_PROJECT_NAME_KEY,
  lastDatasetKey,
} from "../../shared/project/projectKeys";
import type { ActiveProjectState } from "../../shared/project/ActiveProjectContext";
import { readStored, writeStored } from "../../shared/storage";

export type { ActiveProjectState };

/**
 * The one page-wide active project and dataset. A page load always starts
 * without a project, so the first screens send no project header.
 */
export function useActiveProjectState(enabled: boolean): ActiveProjectState {
  const [startedClean] = useState(() => {
    writeStored(ACTIVE_PROJECT_KEY, null);
    writeStored(ACTIVE_PROJECT_NAME_KEY, null);
    return true;
  });
  void startedClean;
  const [activeProject, setProjectId] = useState<string | null>(null);
  const [activeProjectName, setProjectName] = useState("");
  const [activeDataset, setDataset] = useState<string | null>(null);
  const [isProjectSwitching, setSwitching] = useState(false);
  const lastActivated = useRef<string | null>(null);
  const pendingDataset = useRef<string | null>(null);
  const currentProject = useRef<string | null>(null);
  currentProject.current = activeProject;

  const setActiveProject = useCallback((project: unknown) => {
    if (project === null) {
      setProjectId(null);
      setProjectName("");
      return;
    }
    if (!isRecord(project)) return;
    const p = project;
    if (p.id === undefined || p.id === null) return;
    const name = typeof p.name === "string" ? p.name : "";
    setProjectId(String(p.id));
    setProjectName(name);
    writeStored(ACTIVE_PROJECT_NAME_KEY, name);
  }, []);

  useEffect(() => {
    if (activeProject === null) {
      writeStored(ACTIVE_PROJECT_KEY, null);
      writeStored(ACTIVE_PROJECT_NAME_KEY, null);
      setDataset(null);
      lastActivated.current = null;
      pendingDataset.current = null;
      setSwitching(false);
      return;
    }
    writeStored(ACTIVE_PROJECT_KEY, activeProject);
    if (!enabled || activeProject === lastActivated.current) return;
    lastActivated.current = activeProject;
    pendingDataset.current = null;
    setDataset(null);
    setSwitching(true);
    const asked = activeProject;
    api.cached("/projects/{project_id}/datasets", { params: { path: { project_id: asked } }, ttlMs: DATASETS_CACHE_TTL_MS })
      .then((list) => (Array.isArray(list) ? list : []))
      // A failed read leaves the project open without a dataset; the dataset
      // pages then show their "no dataset" screen, which offers the way on.
      .catch(() => null)
      .then((datasets) => {
        // A reply for a project that is no longer active is dropped.
        if (currentProject.current !== asked) return;
        if (datasets) setDataset(chooseDataset(datasets, readStored(lastDatasetKey(asked))));
        setSwitching(false);
      });
  }, [activeProject, enabled]);

  const onDatasetLoaded = useCallback((name: string | null) => {
    setDataset(name);
    pendingDataset.current = name;
    const project = readStored(ACTIVE_PROJECT_KEY);
    if (project) writeStored(lastDatasetKey(project), name);
  }, []);

  // A page that reported its dataset keeps it even if something clears the
  // active dataset while the same project stays open.
  useEffect(() => {
    if (activeDataset === null && activeProject !== null && pendingDataset.current && !isProjectSwitching) {
      const name = pendingDataset.current;
      setDataset(name);
      writeStored(lastDatasetKey(activeProject), name);
    }
  }, [activeDataset, activeProject, isProjectSwitching]);

  const setActiveDataset = useCallback((name: string) => setDataset(name), []);

  return {
    activeProject,
    activeProjectName,
    activeDataset,
    isProjectSwitching,
    setActiveProject,
    onDatasetLoaded,
    setActiveDataset,
  };
}
