/**
 * What the Sheets page holds about its dataset: the rows, the value labels, the column
 * headers, the dataset's entry in the project, its flags, the data version saves are
 * checked against, and the note on values without a code.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { api, describeError, useApiQuery } from "../../shared/api";
import { useColumnHeaders } from "../../shared/columns/useColumnHeaders";
import { useDatasetFlags } from "../../shared/flags";
import { quoteText } from "../../shared/format/columnNames";
import { useFlaggedValuesSummary } from "../../shared/hooks/dataHooks";
import type { LinkSource } from "../../shared/links";
import type { ToastOptions } from "../../shared/toast/toastRules";
import { sendSheetsOpened, sendSheetsTruncated } from "../../shared/usage";
import { sheetFlagToast } from "./flagWords";
import { headerLabels, prepareRows, type ValueLabels } from "./sheetData";
import { unmappedText } from "./sheetsRules";

const CADENCES = ["pause_2s", "every_30s", "every_5m", "manual"] as const;
export type Cadence = (typeof CADENCES)[number];
function isCadence(v: string | undefined): v is Cadence {
  return (CADENCES as readonly (string | undefined)[]).includes(v);
}
interface Entry {
  id: string | null;
  kind?: string;
  linked_from?: LinkSource[];
}

const VERSION_TRIES = 3;
const NO_LABELS: ValueLabels = {};

export function useSheetData(dataset: string | null, activeProject: string | null | undefined) {
  const navigate = useNavigate();
  const [reloadCount, setReloadCount] = useState(0);

  const rowsRead = useApiQuery("/janitor/rows", { params: { query: { dataset_name: dataset ?? "", limit: 50_000 } }, enabled: !!dataset });
  const labelsRead = useApiQuery("/schema/value-labels", { params: { query: { dataset_name: dataset ?? "" } }, enabled: !!dataset });
  const datasetsRead = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: activeProject ?? "" } },
    enabled: !!dataset && !!activeProject,
  });
  const settingsRead = useApiQuery("/settings/sheets");
  const { reload: reloadRows } = rowsRead;
  const { reload: reloadLabels } = labelsRead;
  const reload = useCallback(() => {
    setReloadCount((n) => n + 1);
    reloadRows();
    reloadLabels();
  }, [reloadRows, reloadLabels]);

  const rowsReply = rowsRead.data;
  const data = useMemo(() => (dataset && rowsReply ? prepareRows(rowsReply) : null), [dataset, rowsReply]);
  const loadError = dataset && rowsRead.error ? describeError(rowsRead.error, `Couldn't load ${quoteText(dataset)}.`) : null;
  // The cache hands back the same object for the same labels, so the grid is not built again for nothing.
  const valueLabels: ValueLabels = (labelsRead.error ? undefined : labelsRead.data) ?? NO_LABELS;
  const savedCadence = settingsRead.data?.autosave_cadence;
  const cadence: Cadence = isCadence(savedCadence) ? savedCadence : "pause_2s";
  const entry = useMemo((): { name: string; value: Entry } | null => {
    if (!dataset) return null;
    if (!activeProject || datasetsRead.error) return { name: dataset, value: { id: null } };
    if (!datasetsRead.data) return null;
    const hit = datasetsRead.data.find((d) => d.display_name === dataset);
    return { name: dataset, value: hit ? { id: String(hit.id), kind: hit.kind, linked_from: hit.linked_from ?? [] } : { id: null } };
  }, [dataset, activeProject, datasetsRead.data, datasetsRead.error]);

  const { headers, ready: headersReady } = useColumnHeaders(dataset, reloadCount, { datasetId: entry?.value.id ?? null });

  const dataVersion = useRef<number | null>(null);
  const versionUnavailable = useRef(false);
  const opened = useRef(new Set<string>());
  const truncated = useRef(new Set<string>());

  const datasetId = entry && entry.name === dataset ? entry.value.id : null;
  const currentId = useRef<string | null>(null);
  currentId.current = datasetId;
  const flagSummary = useFlaggedValuesSummary(datasetId);
  const shapeFlagToast = useCallback((t: ToastOptions) => sheetFlagToast(t, () => void navigate("/janitor?tab=clean")), [navigate]);
  const flagsState = useDatasetFlags(datasetId, { datasetName: dataset ?? undefined, shapeToast: shapeFlagToast });
  const linked = entry?.value.kind === "linked";
  const labels = useMemo(() => (data ? headerLabels(data.columns, headers) : []), [data, headers]);
  const quotedLabel = useCallback(
    (column: string) => {
      const i = data?.columns.indexOf(column) ?? -1;
      const label = i >= 0 ? labels[i] : column;
      return quoteText(label, label.includes('"') ? "'" : '"');
    },
    [data, labels],
  );

  const readVersion = useCallback(async (id: string) => {
    for (let i = 0; i < VERSION_TRIES; i++) {
      try {
        const version = await api.get("/sheets/{dataset_id}/data_version", { params: { path: { dataset_id: id } } });
        if (id !== currentId.current) return;
        if (typeof version?.data_version === "number") {
          dataVersion.current = version.data_version;
          versionUnavailable.current = false;
          return;
        }
      } catch {
        // tried again below
      }
      await new Promise((r) => setTimeout(r, 2_000));
    }
    if (id === currentId.current) versionUnavailable.current = true;
  }, []);

  useEffect(() => {
    // Another dataset's version never stands for this one.
    dataVersion.current = null;
    versionUnavailable.current = false;
  }, [datasetId]);

  useEffect(() => {
    if (datasetId) void readVersion(datasetId);
  }, [datasetId, reloadCount, readVersion]);

  useEffect(() => {
    if (datasetId && !opened.current.has(datasetId)) {
      opened.current.add(datasetId);
      sendSheetsOpened();
    }
  }, [datasetId]);

  useEffect(() => {
    if (!data) return;
    const key = `${dataset}\u0000${data.rows.length}\u0000${data.totalRows}`;
    if (data.totalRows > data.rows.length && !truncated.current.has(key)) {
      truncated.current.add(key);
      sendSheetsTruncated(data.rows.length, data.totalRows);
    }
  }, [data, dataset]);

  // The note is a hint; without it the grid works the same, so a failed read leaves it as it was.
  const unmappedRead = useApiQuery("/encodings/unmapped", { params: { query: { dataset_name: dataset ?? "" } }, enabled: !!dataset });
  const loadUnmapped = unmappedRead.reload;
  const unmapped = unmappedRead.data?.unmapped;
  const unmappedNote = useMemo(() => (unmapped ? unmappedText(unmapped) : null), [unmapped]);

  return {
    reloadCount,
    reload,
    data,
    loadError,
    entry,
    datasetId,
    currentId,
    linked,
    cadence,
    valueLabels,
    headersReady,
    labels,
    quotedLabel,
    flagSummary,
    flagsState,
    unmappedNote,
    loadUnmapped,
    dataVersion,
    versionUnavailable,
  };
}

export type SheetData = ReturnType<typeof useSheetData>;
