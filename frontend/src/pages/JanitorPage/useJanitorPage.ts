import { useCallback, useEffect, useMemo, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useColumnHeaders } from "../../shared/columns/useColumnHeaders";
import { useDatasetFlags } from "../../shared/flags";
import type { PageProps } from "../../shared/project/pageProps";
import { useToast } from "../../shared/toast/ToastContext";
import type { HealthReport } from "../../shared/health/useDataHealth";
import { useActiveDatasetId, type DatasetRef } from "./activeDataset";
import { pruneForms, startForms, type FormKey, type Forms, type Tab } from "./janitorRules";
import type { ToolContext } from "./tools/toolContext";
import { fetchRows, useJanitorData } from "./useJanitorData";
import { useEditSession } from "./useEditSession";
import { useSteps } from "./useSteps";
import { usePageNotes } from "./usePageNotes";
import { useCompactBar } from "./useCompactBar";
import { CONVERT_EVENT } from "./tools/ConvertTool";

export const cleanOriginKey = (projectId: string) => `orven-clean-origin-${projectId}`;

export type JanitorPageProps = Partial<PageProps>;

/** JanitorPage's state and the actions on it; the view draws it. */
export function useJanitorPage({ activeProject, activeDataset, setActiveDataset }: JanitorPageProps) {
  const projectId = activeProject ?? null;
  const name = activeDataset ?? null;
  const location = useLocation();
  const navigate = useNavigate();
  const { toast } = useToast();
  const navState = (location.state ?? {}) as { tab?: string; column?: string };
  const [tab, setTab] = useState<Tab>(navState.tab === "anomaly" ? "anomaly" : "clean");
  const idInfo = useActiveDatasetId(projectId, name);
  const ds: DatasetRef | null = useMemo(() => (name ? { name, id: idInfo.id } : null), [name, idInfo.id]);
  const data = useJanitorData(ds, projectId, idInfo.status === "pending", idInfo.forget);
  const [headerVersion, setHeaderVersion] = useState(0);
  const { headers: headerMap } = useColumnHeaders(name, headerVersion, { datasetId: idInfo.id });
  const flags = useDatasetFlags(idInfo.id, { datasetName: name });
  const bumpHeaders = useCallback(() => {
    setHeaderVersion((v) => v + 1);
    flags.reload();
  }, [flags]);
  const steps = useSteps(ds, data.reload, bumpHeaders);
  const paused = useEditSession();
  const [forms, setForms] = useState<Forms>(startForms);
  const [busy, setBusy] = useState<Set<string>>(new Set());
  const [rowHighlight, setRowHighlight] = useState<Set<number>>(new Set());
  const [selectedColumn, setSelectedColumn] = useState<string | null>(null);
  const [markedRow, setMarkedRow] = useState<number | null>(null);
  const [markedColumn, setMarkedColumn] = useState<string | null>(null);
  const [dialog, setDialog] = useState<null | "quick" | "replay">(null);
  const [quickPreset, setQuickPreset] = useState<{ preset: string; report: HealthReport } | null>(null);
  const [outlierColumn, setOutlierColumn] = useState<string | null>(null);
  const linked = idInfo.linkedFrom.length > 0;

  const notes = usePageNotes(ds, headerVersion);
  const bar = useCompactBar<HTMLElement, HTMLDivElement>();
  useEffect(() => {
    const toClean = () => setTab("clean");
    window.addEventListener(CONVERT_EVENT, toClean);
    return () => window.removeEventListener(CONVERT_EVENT, toClean);
  }, []);
  const columns = useMemo(() => data.preview?.columns ?? [], [data.preview]);
  // Forms are pruned when the column names change, not on every new preview window.
  const colKey = columns.join("\u0000");
  useEffect(() => {
    if (!colKey) return;
    const names = colKey.split("\u0000");
    setForms((f) => pruneForms(f, names));
    setOutlierColumn((c) => (c && !names.includes(c) ? null : c));
  }, [colKey]);

  const label = useCallback(
    (c: string) => {
      const shown = typeof headerMap[c] === "string" && headerMap[c] ? headerMap[c] : c;
      const twins = columns.filter((o) => o !== c && (headerMap[o] || o) === shown);
      return twins.length > 0 && shown !== c ? `${shown} (${c})` : shown;
    },
    [headerMap, columns],
  );

  const run = useCallback(async (key: string, fn: () => Promise<unknown>) => {
    let taken = false;
    setBusy((b) => {
      if (b.has(key)) {
        taken = true;
        return b;
      }
      return new Set(b).add(key);
    });
    if (taken) return;
    try {
      await fn();
    } finally {
      setBusy((b) => {
        const n = new Set(b);
        n.delete(key);
        return n;
      });
    }
  }, []);

  const setForm = useCallback(<K extends FormKey>(key: K, patch: Partial<Forms[K]>) => setForms((f) => ({ ...f, [key]: { ...f[key], ...patch } })), []);
  const resetForm = useCallback((key: FormKey) => setForms((f) => ({ ...f, [key]: startForms()[key] })), []);

  const ctx: ToolContext | null = ds
    ? {
        ds,
        columns,
        dtypes: data.preview?.dtypes ?? {},
        scan: data.scan,
        label,
        forms,
        setForm,
        resetForm,
        apply: steps.apply,
        busy,
        run,
        reload: () => {
          data.reload();
          bumpHeaders();
        },
        toastError: (message) => toast({ variant: "error", message }),
        toastInfo: (message, variant = "info") => toast({ variant, message }),
        selectedColumn,
      }
    : null;

  const jumpToRow = useCallback(
    async (row: number) => {
      if (!ds || !data.preview) return;
      const w = data.preview;
      if (row < w.offset || row >= w.offset + w.rows.length) {
        try {
          data.setPreview(await fetchRows(ds, 40, Math.max(0, row - 5)));
        } catch {
          return;
        }
      }
      setMarkedRow(row);
    },
    [ds, data],
  );

  // A finding's "Go to row": back to Make changes with the row and its column highlighted.
  const goTo = useCallback(
    (row: number | null, column: string | null) => {
      setTab("clean");
      setMarkedColumn(column);
      if (column) setSelectedColumn(column);
      if (row !== null) void jumpToRow(row - 1);
      else setMarkedRow(null);
    },
    [jumpToRow],
  );

  const openQuickClean = () => {
    setQuickPreset(null);
    setDialog("quick");
  };

  return {
    activeProject,
    activeDataset,
    setActiveDataset,
    projectId,
    name,
    location,
    navigate,
    toast,
    navState,
    tab,
    setTab,
    idInfo,
    ds,
    data,
    headerVersion,
    setHeaderVersion,
    headerMap,
    flags,
    bumpHeaders,
    steps,
    paused,
    forms,
    setForms,
    busy,
    setBusy,
    rowHighlight,
    setRowHighlight,
    selectedColumn,
    setSelectedColumn,
    markedRow,
    setMarkedRow,
    markedColumn,
    setMarkedColumn,
    dialog,
    setDialog,
    quickPreset,
    setQuickPreset,
    outlierColumn,
    setOutlierColumn,
    linked,
    notes,
    bar,
    columns,
    colKey,
    label,
    run,
    setForm,
    resetForm,
    ctx,
    jumpToRow,
    goTo,
    openQuickClean,
  };
}
