import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { api, ApiError, asApiError, DATASETS_CACHE_TTL_MS, invalidateProjectDatasets, useApiQuery, type ReplyOf } from "../../../shared/api";
import { useMergeRelationCandidates } from "../../../shared/links";
import { peekPendingAction, takePendingAction } from "../../../shared/pendingAction";
import { saveExport } from "../../../shared/shell/saveExport";
import { datasetBody } from "../activeDataset";
import { compositeHint, handOverKeys, mergeKeys, summariesOfB, type JoinType, mergeHandOverOf, type MergePreview } from "./mergeRules";
import type { SummaryColumn } from "./shapeParts";
import type { ToolContext } from "./toolContext";

const isHandedJoin = (v: unknown): v is JoinType => v === "inner" || v === "left" || v === "outer";

/** The merge tool's state: the second dataset and its columns, how the two combine, the
 * preview, and the download and save of the result. */
export function useMergeDatasets({ ctx, projectId }: { ctx: ToolContext; projectId: string | null }) {
  const [b, setB] = useState("");
  const [bHow, setBHow] = useState<Record<string, string>>({});
  const [how, setHow] = useState<JoinType>("append");
  const [pairs, setPairs] = useState<Array<[string, string]>>([["", ""]]);
  const [stackPairs, setStackPairs] = useState<Array<[string, string]>>([]);
  const [addSource, setAddSource] = useState(false);
  const [summariseB, setSummariseB] = useState(false);
  const [keepAs, setKeepAs] = useState<"rows" | "columns">("rows");
  const [preview, setPreview] = useState<MergePreview | null>(null);
  const [saveName, setSaveName] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState("");
  const [format, setFormat] = useState<"csv" | "xlsx">("csv");
  // A merge handed over by another page: the second dataset is chosen when the
  // project's list arrives and the keys once its columns are known; the hand-over is
  // taken only then, so a card mounted again on the way still finds it.
  const [handOver] = useState(() => {
    const p = mergeHandOverOf(peekPendingAction("janitor"));
    return (p.mode === "merge" || p.mode === "stack") && (p.datasetB || p.datasetBId) ? p : null;
  });
  const handOverStage = useRef<"pick" | "keys" | "done">(handOver ? "pick" : "done");
  const [handOverNote, setHandOverNote] = useState<string | null>(null);
  const [openSignal, setOpenSignal] = useState(0);
  // The project's other datasets; an unreadable list offers none.
  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: projectId ?? "" } },
    enabled: !!projectId,
    ttlMs: DATASETS_CACHE_TTL_MS,
  });
  const { name: dsName, id: dsId } = ctx.ds;
  const others: ReplyOf<"get", "/projects/{project_id}/datasets"> | null = useMemo(() => {
    if (!projectId || (!datasets.data && !datasets.error)) return null;
    return (datasets.error ? [] : (datasets.data ?? [])).filter((d) => String(d.id) !== dsId && d.display_name !== dsName);
  }, [projectId, datasets.data, datasets.error, dsId, dsName]);
  const bRecord = others?.find((d) => String(d.id) === b);
  const bId = bRecord ? String(bRecord.id) : null;
  // The second dataset's columns, with how each would be summarised.
  const summary = useApiQuery("/shape/summarise-columns", { params: { query: { dataset_id: bId ?? undefined } }, enabled: bId !== null });
  const bColumnsFailed = bId !== null && summary.error !== null;
  const summaryColumns = bId === null || summary.error ? undefined : summary.data?.columns;
  const bSummary: SummaryColumn[] = useMemo(() => summaryColumns ?? [], [summaryColumns]);
  const bColumns = bSummary.map((c) => c.name);
  useEffect(() => {
    setBHow({});
  }, [bId]);
  // The link relation of the two datasets: a starting key and join type while the user
  // has not touched the keys, and the composite-key hint.
  const relation = useMergeRelationCandidates(b && ctx.ds.id ? ctx.ds.id : null, b || null, { columnsA: ctx.columns, columnsB: bColumns });
  const keysTouched = useRef(false);
  const typeChosen = useRef(false);
  useEffect(() => {
    keysTouched.current = false;
  }, [b]);
  const start = relation.prefill?.colA && relation.prefill.colB ? { a: relation.prefill.colA, b: relation.prefill.colB, how: relation.prefill.joinType } : null;
  const startKey = start ? `${start.a}\u0000${start.b}\u0000${start.how ?? ""}` : "";
  // The link's starting key is taken when it changes, not on every new object for it.
  const takeStart = useEffectEvent(() => {
    if (!start || keysTouched.current) return;
    setPairs([[start.a, start.b]]);
    if (start.how && !typeChosen.current) setHow(start.how);
  });
  useEffect(() => takeStart(), [startKey]);
  useEffect(() => {
    if (!handOver || handOverStage.current !== "pick" || !others) return;
    const found = others.find((d) => (handOver.datasetBId && String(d.id) === String(handOver.datasetBId)) || d.display_name === handOver.datasetB);
    handOverStage.current = found ? "keys" : "done";
    if (!found) return void takePendingAction("janitor");
    setB(String(found.id));
    if (handOver.mode === "stack") setHow("append");
    else if (isHandedJoin(handOver.joinType)) setHow(handOver.joinType);
    else setHow("left");
    typeChosen.current = true;
    setOpenSignal((n) => n + 1);
  }, [others, handOver]);
  useEffect(() => {
    if (!handOver || handOverStage.current !== "keys" || !bRecord) return;
    if (!bColumnsFailed && bSummary.length === 0) return;
    handOverStage.current = "done";
    takePendingAction("janitor");
    if (handOver.mode === "stack") return;
    const got = handOverKeys(handOver, ctx.columns, bColumnsFailed ? null : bSummary.map((c) => c.name));
    if (got.pairs) touchPairs(got.pairs);
    setHandOverNote(got.note);
  }, [bSummary, bColumnsFailed, bRecord, handOver, ctx.columns]);
  const composite = compositeHint(relation.reply);
  const touchPairs = (next: Array<[string, string]>) => {
    keysTouched.current = true;
    setPairs(next);
  };
  const body = (extra: Record<string, unknown> = {}) =>
    datasetBody(ctx.ds, { dataset_b_id: b, how, ...mergeKeys(how, pairs), pairs: how === "append" ? stackPairs : undefined, add_source_column: how === "append" && addSource, ...(how !== "append" && summariseB ? { summarise_b: { aggregations: summariesOfB(bSummary, bHow, pairs) } } : {}), output_orientation: keepAs, ...extra });
  const runPreview = async (extra: Record<string, unknown> = {}) => {
    if (!b) return ctx.toastError("Select a second dataset first");
    if (how !== "append" && pairs.some(([x, y]) => !x || !y)) return setMessage("Choose a column from each dataset for every key before previewing.");
    setBusy("preview");
    let got: MergePreview;
    try {
      const reply = await api.post("/janitor/merge-datasets", { body: body(extra) });
      // The backend types a suggested pair as a plain mapping; the tool reads its two sides.
      got = { ...reply, suggestions: reply.suggestions.map((s) => ({ a: s.a ?? "", b: s.b ?? "" })) };
    } catch (e) {
      return setMessage(asApiError(e, "Preview failed.").message);
    } finally {
      setBusy("");
    }
    setMessage(null);
    setPreview(got);
    if (!saveName) setSaveName(got.suggested_name);
    if (how === "append" && stackPairs.length === 0 && got.suggestions.length) setStackPairs(got.suggestions.map((s) => [s.a, s.b]));
  };
  const chooseB = (id: string) => {
    setB(id);
    setHandOverNote(null);
    setKeepAs("rows");
    setPairs([["", ""]]);
    setStackPairs([]);
    setPreview(null);
  };
  const chooseHow = (id: JoinType) => {
    typeChosen.current = true;
    setHow(id);
    setPreview(null);
  };
  const dropStackPair = (x: string, y: string) => {
    const next = stackPairs.filter((p) => p[0] !== x || p[1] !== y);
    setStackPairs(next);
    void runPreview({ pairs: next });
  };
  const chooseKeepAs = (id: "rows" | "columns") => {
    setKeepAs(id);
    void runPreview({ output_orientation: id });
  };
  const download = async () => {
    setBusy("download");
    try {
      // The merged table comes as a file, not an envelope, so its bytes are read as they come.
      const res = await api.response.post("/janitor/merge-download", { body: body({ format }) });
      await saveExport(await res.blob(), `${ctx.ds.name}_merged.${format}`);
    } catch (e) {
      // An unreadable refusal still says the download failed.
      ctx.toastError((e instanceof ApiError && e.detail !== undefined ? e.message : null) || "Download failed.");
    } finally {
      setBusy("");
    }
  };
  const save = async (shownPreview: MergePreview) => {
    if (!saveName.trim()) return ctx.toastError("Enter a dataset name");
    setBusy("save");
    let got: ReplyOf<"post", "/janitor/merge-ingest">;
    try {
      got = await api.post("/janitor/merge-ingest", { body: body({ new_name: saveName.trim() }) });
    } catch (e) {
      return setMessage(asApiError(e, "Save failed.").message);
    } finally {
      setBusy("");
    }
    invalidateProjectDatasets(projectId);
    // Notes the save brought that the preview had not shown.
    const shown = new Set(shownPreview.notes);
    const newNotes = (got.notes ?? []).filter((n) => !shown.has(n));
    setPreview(null);
    const saved = `Saved as "${got.name}" (${got.row_count.toLocaleString("en-US")} rows)`;
    ctx.toastInfo(saved, "success");
    setMessage([saved, ...newNotes].join(" "));
  };
  return {
    others,
    b,
    bName: bRecord?.display_name ?? "",
    bColumns,
    bSummary,
    bHow,
    setBHow,
    how,
    pairs,
    touchPairs,
    stackPairs,
    addSource,
    setAddSource,
    summariseB,
    setSummariseB,
    keepAs,
    preview,
    setPreview,
    saveName,
    setSaveName,
    message,
    busy,
    format,
    setFormat,
    handOverNote,
    openSignal,
    composite,
    runPreview,
    chooseB,
    chooseHow,
    dropStackPair,
    chooseKeepAs,
    download,
    save,
  };
}

export type MergeState = ReturnType<typeof useMergeDatasets>;
