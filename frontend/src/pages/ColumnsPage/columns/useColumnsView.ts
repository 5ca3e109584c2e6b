import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, ApiError, describeError, refusalText, useApiQuery } from "../../../shared/api";
import { notifyColumnHeadersChanged } from "../../../shared/columns/columnHeadersChanged";
import { filterAndSortColumns } from "../../../shared/columns/dtypes";
import { isNumericType } from "../../../shared/columns/dtypes";
import { setMeasurementLevels } from "../../../shared/columns/QuestionBlockSplit";
import { useEnrichment } from "../../../shared/enrichment/EnrichmentContext";
import { useValueLabels } from "../../../shared/format/valueLabels";
import type { HistogramItem } from "../../../shared/health/MiniHistogram";
import { useToast } from "../../../shared/toast/ToastContext";
import { type RowActions } from "./ColumnRow";
import { canReorder, labelOf, levelToastText, movedOrder, type ColumnRecord } from "./columnsRules";
import { usePiiScan } from "./PiiLine";
import { sendDisplayNames } from "./RenameByPattern";

export const ROW_CAP = 120;

export interface HealthExtract {
  missing: Record<string, number>;
  dist: Record<string, HistogramItem[]>;
}

export type Load = { state: "loading" } | { state: "error"; message: string } | { state: "ready"; columns: ColumnRecord[] };

export type ColumnsViewProps = {
  dataset: string;
  datasetId: string | null;
  projectId: string | null;
  health: HealthExtract;
  toolbarHost: HTMLElement | null;
};

/** ColumnsView's state and the actions on it; the view draws it. */
export function useColumnsView({
  dataset,
  datasetId,
  projectId,
  health,
  toolbarHost,
}: ColumnsViewProps) {
  const { toast } = useToast();
  const enrichment = useEnrichment();
  const [search, setSearch] = useState("");
  const [classFilter, setClassFilter] = useState("all");
  const [typeFilter, setTypeFilter] = useState("all");
  const [sort, setSort] = useState("default");
  const [open, setOpen] = useState<string | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [showHidden, setShowHidden] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [bulkRole, setBulkRole] = useState("collected");
  const [bulkLevel, setBulkLevel] = useState("interval_ratio");
  const [bulkBusy, setBulkBusy] = useState(false);
  const [dialog, setDialog] = useState<"pattern" | "codebook" | "reclassify" | null>(null);
  const [renamed, setRenamed] = useState<{ previous: Record<string, string>; n: number } | null>(null);
  const [repairing, setRepairing] = useState(false);
  const [repairError, setRepairError] = useState<string | null>(null);
  const valueLabels = useValueLabels(dataset);
  const pii = usePiiScan(dataset);
  const dragged = useRef<string | null>(null);

  // Column descriptions written in the background show up as they complete.
  const descJob = enrichment.queue.find(
    (j) => j.job_type === "column_descriptions" && (j.status === "pending" || j.status === "running") && (j.dataset_name === dataset || (datasetId && j.dataset_id === datasetId)),
  );
  const read = useApiQuery("/janitor/columns", {
    params: { query: { dataset_name: dataset, ...(datasetId ? { dataset_id: datasetId } : {}) } },
    refetchInterval: descJob ? 10_000 : false,
  });
  const { reload } = read;
  const load: Load = repairError
    ? { state: "error", message: repairError }
    : read.error
      ? { state: "error", message: describeError(read.error, "Backend unavailable.") }
      : read.data
        ? { state: "ready", columns: read.data.columns }
        : { state: "loading" };
  // Without the stored levels the rows show none.
  const levelsRead = useApiQuery("/schema/measurement-levels", { params: { query: { dataset_name: dataset } } });
  const levels = useMemo(() => (levelsRead.error ? undefined : levelsRead.data) ?? {}, [levelsRead.data, levelsRead.error]);
  const reloadLevels = levelsRead.reload;

  useEffect(() => {
    setSearch("");
    setClassFilter("all");
    setTypeFilter("all");
    setSort("default");
    setOpen(null);
    setShowAll(false);
    setShowHidden(false);
    setSelected(new Set());
    setRepairError(null);
  }, [dataset, datasetId]);

  // The descriptions' job ending reads the columns once more.
  const hadJob = useRef(false);
  useEffect(() => {
    if (descJob) {
      hadJob.current = true;
      return;
    }
    if (hadJob.current) reload();
    hadJob.current = false;
  }, [descJob, reload]);
  useEffect(() => {
    if (!enrichment.descriptionsRefreshNeeded) return;
    reload();
    enrichment.setDescriptionsRefreshNeeded(false);
  }, [enrichment, reload]);

  const listed = read.data?.columns;
  const columns = useMemo(() => (load.state === "ready" && listed ? listed : []), [load.state, listed]);
  const hiddenCount = columns.filter((c) => c.hidden).length;
  const filtered = useMemo(() => {
    const info = columns.map((c) => ({ ...c, name: c.column_name, type: c.dtype, role: c.classification, missing_pct: health.missing[c.column_name] ?? 0 }));
    return filterAndSortColumns(info, { search, classFilter, typeFilter, sort: sort as "default", showHidden });
  }, [columns, search, classFilter, typeFilter, sort, showHidden, health.missing]);
  const capped = !showAll && filtered.length > ROW_CAP;
  const shown = capped ? filtered.slice(0, ROW_CAP) : filtered;
  const reorderable = canReorder({ search, classFilter, typeFilter, sort, showHidden }, capped, hiddenCount);
  const weightCandidates = useMemo(() => columns.filter((c) => isNumericType(c.dtype) && !c.orven_written).map((c) => c.column_name), [columns]);
  const labelFor = useCallback((name: string) => {
    const c = columns.find((x) => x.column_name === name);
    return c ? labelOf(c) : name;
  }, [columns]);

  const afterBulk = () => {
    setSelected(new Set());
    reload();
  };

  const actionsRef = useRef<RowActions>(null as unknown as RowActions);
  actionsRef.current = {
    toggleSelect: (name) =>
      setSelected((s) => {
        const next = new Set(s);
        if (next.has(name)) next.delete(name);
        else next.add(name);
        return next;
      }),
    rename: async (oldName, newName) => {
      try {
        const b = await api.post("/janitor/rename-column", { body: { dataset_name: dataset, dataset_id: datasetId, old_name: oldName, new_name: newName } });
        const notice = b.encoding_notice;
        if (notice) toast({ variant: "info", message: notice });
        notifyColumnHeadersChanged();
        reload();
      } catch {
        toast({ variant: "error", message: `Could not rename "${oldName}". Please try again.` });
      }
    },
    saveDescription: async (name, text) => {
      try {
        await api.patch("/janitor/columns", { body: { dataset_name: dataset, column_name: name, description: text } });
        reload();
        return null;
      } catch (e) {
        return describeError(e, "Could not save this description.");
      }
    },
    toggleDetails: (name) => setOpen((o) => (o === name ? null : name)),
    dragStart: (name) => {
      dragged.current = name;
    },
    drop: (target) => {
      const from = dragged.current;
      dragged.current = null;
      if (!from) return;
      const next = movedOrder(columns.map((c) => c.column_name), from, target);
      if (next) void reorder(next);
    },
  };
  // One stable object for the memoised rows; it always calls the latest handlers.
  const actions = useMemo<RowActions>(
    () => ({
      toggleSelect: (n) => actionsRef.current.toggleSelect(n),
      rename: (a, b) => actionsRef.current.rename(a, b),
      saveDescription: (n, t) => actionsRef.current.saveDescription(n, t),
      toggleDetails: (n) => actionsRef.current.toggleDetails(n),
      dragStart: (n) => actionsRef.current.dragStart(n),
      drop: (n) => actionsRef.current.drop(n),
    }),
    [],
  );

  const reorder = async (order: string[]) => {
    try {
      await api.patch("/janitor/columns/order", { body: { dataset_name: dataset, project_id: projectId, order } });
      reload();
    } catch (e) {
      const refused = e instanceof ApiError && e.status > 0;
      toast({ variant: "error", message: refused ? refusalText(e, "Reorder failed. Try again in a moment.") : describeError(e, "Could not reorder columns. Please try again.") });
    }
  };

  const runBulk = async (work: () => Promise<void>, failure: string) => {
    setBulkBusy(true);
    try {
      await work();
      afterBulk();
    } catch {
      toast({ variant: "error", message: failure });
    } finally {
      setBulkBusy(false);
    }
  };
  const names = [...selected];
  const applyRole = () =>
    runBulk(async () => {
      await api.post("/janitor/columns/batch", {
        body: { dataset_name: dataset, classifications: Object.fromEntries(names.map((n) => [n, bulkRole])), reviewed: true },
      });
    }, "Could not reclassify these columns. Please try again.");
  const applyLevel = () =>
    runBulk(async () => {
      const reply = await setMeasurementLevels({ datasetName: dataset, datasetId, columns: names, level: bulkLevel });
      toast({ variant: "success", message: levelToastText(bulkLevel, names.length, reply?.count) });
      reloadLevels();
    }, "Could not set the level of these columns. Please try again.");
  const setHidden = (hidden: boolean) =>
    runBulk(
      async () => {
        await api.patch("/janitor/columns/hidden", { body: { dataset_name: dataset, column_names: names, hidden } });
      },
      hidden ? "Could not hide these columns. Please try again." : "Could not show these columns. Please try again.",
    );

  const repair = async () => {
    setRepairing(true);
    setRepairError(null);
    try {
      await api.post("/janitor/repair", { body: { dataset_name: dataset } });
      reload();
    } catch (e) {
      setRepairError(describeError(e, "Backend unavailable."));
    } finally {
      setRepairing(false);
    }
  };

  const undoRename = async () => {
    if (!renamed) return;
    const out = await sendDisplayNames(
      { dataset_name: dataset, project_id: projectId, display_names: renamed.previous },
      { notOk: "Undo failed. Try again in a moment.", thrown: "Could not undo the rename. Please try again." },
    );
    if (out.error) {
      toast({ variant: "error", message: out.error });
      return;
    }
    setRenamed(null);
    notifyColumnHeadersChanged();
    reload();
  };

  return {
    dataset,
    datasetId,
    projectId,
    health,
    toolbarHost,
    load,
    search,
    setSearch,
    classFilter,
    setClassFilter,
    typeFilter,
    setTypeFilter,
    sort,
    setSort,
    open,
    setShowAll,
    showHidden,
    setShowHidden,
    selected,
    setSelected,
    bulkRole,
    setBulkRole,
    bulkLevel,
    setBulkLevel,
    bulkBusy,
    dialog,
    setDialog,
    renamed,
    setRenamed,
    repairing,
    levels,
    valueLabels,
    pii,
    reload,
    descJob,
    columns,
    hiddenCount,
    filtered,
    capped,
    shown,
    reorderable,
    weightCandidates,
    labelFor,
    actions,
    applyRole,
    applyLevel,
    setHidden,
    repair,
    undoRename,
  };
}
