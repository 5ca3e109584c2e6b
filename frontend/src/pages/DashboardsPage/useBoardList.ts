import { useCallback, useState } from "react";
import { api, useApiQuery } from "../../shared/api";
import { useToast } from "../../shared/toast/ToastContext";
import type { BoardEntry } from "./boardRules";

const ACTIVE_JOB = ["pending", "running", "waiting"];
const LOOK_AGAIN_MS = 4000;
// Without a board being generated, the page stops looking after this many looks.
const LOOKS = 8;

/** The project's boards, looked at again while one is being generated or the dataset has
 *  no Overview yet, and building that Overview. */
export function useBoardList({ activeProject, activeDataset }: { activeProject: string | null; activeDataset: string | null }) {
  const { toast } = useToast();
  const [building, setBuilding] = useState(false);
  // The list's read count when the looking last started over (a new project, dataset or build).
  const [lookedFrom, setLookedFrom] = useState<{ key: string; reads: number } | null>(null);
  const lookKey = `${activeProject}\u0000${activeDataset}`;
  const on = !!activeProject;
  const project = activeProject ?? "";

  // The queue and the list are read together, and again every 4 s while the page waits.
  let keepLooking: number | false = false;
  const queue = useApiQuery("/enrichment/queue", { enabled: on, refetchInterval: () => keepLooking });
  const list = useApiQuery("/dashboards", { params: { query: { project_id: project } }, enabled: on, refetchInterval: () => keepLooking });
  // Without the dataset's id the page still opens the default board.
  const datasets = useApiQuery("/projects/{project_id}/datasets", { params: { path: { project_id: project } }, enabled: on && !!activeDataset });

  const boards: BoardEntry[] | null = list.data ?? null;
  const listFailed = list.error !== null;
  const datasetId = (activeDataset && datasets.data?.find((d) => d.display_name === activeDataset)?.id) || null;
  // Whether the background queue is building a board of this project (null until known);
  // an unreadable queue is taken as an idle one, so the board still opens.
  const generating = queue.error
    ? false
    : queue.data === undefined
      ? null
      : queue.data.some((i) => i.job_type === "dashboard_generation" && i.project_id === activeProject && ACTIVE_JOB.includes(i.status ?? ""));

  // While the list is empty, the dataset has no Overview or a board is being generated,
  // look again; while the queue is generating a board the page keeps looking, otherwise it
  // gives up after 8 looks.
  const waiting = !!boards && (generating === true || boards.length === 0 || (!!datasetId && !boards.some((b) => b.dataset_id === datasetId)));
  if (lookedFrom?.key !== lookKey) setLookedFrom({ key: lookKey, reads: list.reads });
  // A generation that just ended starts the looks over: its board may be stored a moment
  // after the queue says it is done, and a long one has used up the looks by then.
  const [wasGenerating, setWasGenerating] = useState(false);
  if (generating !== null && generating !== wasGenerating) {
    setWasGenerating(generating);
    if (!generating) setLookedFrom({ key: lookKey, reads: list.reads });
  }
  const looks = list.reads - (lookedFrom?.key === lookKey ? lookedFrom.reads : list.reads);
  keepLooking = waiting && (looks <= LOOKS || generating) ? LOOK_AGAIN_MS : false;
  if (!waiting && building) setBuilding(false);

  const { reload: reloadList } = list;
  const { reload: reloadQueue } = queue;
  const loadList = useCallback(() => {
    reloadQueue();
    reloadList();
  }, [reloadQueue, reloadList]);

  const buildOverview = async () => {
    if (!activeProject || !datasetId) return;
    try {
      await api.post("/dashboards/build-overview", { body: { project_id: activeProject, dataset_id: datasetId } });
      setBuilding(true);
      setLookedFrom({ key: lookKey, reads: list.reads });
    } catch {
      toast({ variant: "error", message: "Could not start building the Overview." });
    }
  };

  return { boards, listFailed, datasetId, generating, building, loadList, buildOverview };
}
