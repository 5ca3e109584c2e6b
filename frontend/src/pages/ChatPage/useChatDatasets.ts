/**
 * Which datasets chat answers from, and what the page knows about the project's datasets:
 * the asked dataset's id and whether its search index is still being built.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { sendUiAction } from "../../shared/usage/events";
import { afterTitleBarChange, loadActive, storeActive } from "./activeDatasets";
import { isIndexing, type ProjectDataset, useProjectDatasets } from "./datasetListReload";

/** A usage event of this page: what happened to a banner or how a question ended. */
export const usage = (action: string, target: string, result = "ok") => sendUiAction({ action, target, screen: "chat", result });

/** The datasets chosen for chat, following the title bar's dataset as it changes. */
export function useActiveDatasets(project: string | null, titleBar: string | null) {
  const [active, setActive] = useState<string[]>(() => loadActive(project, titleBar));
  const seen = useRef({ project, titleBar });
  useEffect(() => {
    if (seen.current.project === project && seen.current.titleBar === titleBar) return;
    const projectChanged = seen.current.project !== project;
    seen.current = { project, titleBar };
    setActive((list) => {
      const next = afterTitleBarChange(list, titleBar, projectChanged);
      storeActive(project, next, titleBar);
      return next;
    });
  }, [project, titleBar]);
  const chooseActive = useCallback(
    (list: string[]) => {
      setActive(list);
      storeActive(project, list, titleBar);
    },
    [project, titleBar],
  );
  return { active, chooseActive };
}

const NO_DATASETS: ProjectDataset[] = [];

/**
 * The project's datasets, read again when the list may have changed and after each
 * answer, so the indexing notice leaves once the search index is built.
 */
export function useChatDatasets(project: string | null, dataset: string | null) {
  const list = useProjectDatasets(project, { enabled: !!dataset, onFocus: true });
  // Without the list the question is asked by the dataset's name alone.
  const projectDatasets = list.data ?? NO_DATASETS;
  const datasetId = projectDatasets.find((d) => d.display_name === dataset)?.id ?? null;
  const markAnswered = list.reload;
  const [streamedIndexing, setStreamedIndexing] = useState(false);
  const indexing = streamedIndexing || isIndexing(projectDatasets.find((d) => d.display_name === dataset)?.vector_status);
  const [indexingDismissed, setIndexingDismissed] = useState(false);
  // A dismissed notice comes back when indexing starts again.
  useEffect(() => {
    if (!indexing) setIndexingDismissed(false);
  }, [indexing]);
  useEffect(() => setStreamedIndexing(false), [dataset, project]);
  const indexingShown = indexing && !indexingDismissed;
  useEffect(() => {
    if (indexingShown) usage("show", "chat_indexing_notice");
  }, [indexingShown]);
  const dismissIndexing = () => {
    setIndexingDismissed(true);
    usage("dismiss", "chat_indexing_notice");
  };
  return { projectDatasets, datasetId, indexingShown, dismissIndexing, setStreamedIndexing, markAnswered };
}
