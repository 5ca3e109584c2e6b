import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import type { UploadResult } from "../../../shared/upload/backgroundJob";
import { mayHoldSeveralTables } from "../../../shared/upload/formats";
import type { UploadFields } from "../../../shared/upload/uploadRequest";
import {
  defaultConfig,
  emptyRoles,
  ROLE_LISTS,
  ROLE_OF_LIST,
  type RoleList,
  type WizardConfig,
} from "./config";
import { type RemainingRun } from "./DoneStep";
import { duplicateHeaders, fillUnnamed } from "./headers";
import { previewColumns } from "./preview";
import { importRemainingSheets } from "./remainingSheets";
import {
  fetchBudgetPreview,
  fetchEmbedRowLimit,
  fetchHistoryMode,
  fetchSheets,
  validateColumns,
  type ColumnVerdict,
  type SheetInfo,
} from "./requests";
import { hasAnyRole, rolesFromSuggestions } from "./roles";
import { useWizardImport } from "./useWizardImport";
import { useWizardPreview } from "./useWizardPreview";

export interface WizardExtras {
  renameIfTaken?: boolean;
  siblingOf?: { datasetId: string; similarity: number } | null;
}

export type Step = 0 | 1 | 2 | 3;

export function rolePayload(roles: Record<RoleList, string[]>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const r of ROLE_LISTS) for (const c of roles[r]) out[c] = ROLE_OF_LIST[r];
  return out;
}

/**
 * The import wizard: which sheets, how the file is read, what each column is,
 * then the import itself and its result. Closing it while importing stops the
 * backend's job too.
 */

export type ImportWizardProps = {
  file: File;
  projectId: string | null;
  extras: WizardExtras;
  chatReady?: boolean;
  /** `result` is set when the wizard closes on its done step. */
  onClose: (result: UploadResult | null, opts?: { dropFile?: boolean }) => void;
  /** `restSheets`: further chosen sheets, imported the same way once the first is in. */
  onDirect: (fields: Omit<UploadFields, "file">, restSheets: string[]) => void;
  onPaused: (jobId: string, data: unknown) => void;
  onImported: (result: UploadResult) => void;
};

/** ImportWizard's state and the actions on it; the view draws it. */
export function useImportWizard({
  file,
  projectId,
  extras,
  chatReady = true,
  onClose,
  onDirect,
  onPaused,
  onImported,
}: ImportWizardProps) {
  const navigate = useNavigate();
  const multi = mayHoldSeveralTables(file.name);
  const [step, setStep] = useState<Step>(multi ? 0 : 1);
  const [sheets, setSheets] = useState<SheetInfo[] | null>(null);
  const [choosing, setChoosing] = useState(multi);
  const [selected, setSelected] = useState<string[]>([]);
  const [importGroup, setImportGroup] = useState<string | undefined>(undefined);
  const [config, setConfigState] = useState<WizardConfig>(defaultConfig);
  const [headerChosen, setHeaderChosen] = useState(false);
  const [prefilled, setPrefilled] = useState(false);
  const [description, setDescription] = useState("");
  const [budget, setBudget] = useState<string | null>(null);
  const [embedLimit, setEmbedLimit] = useState<number | null>(null);
  const [verdict, setVerdict] = useState<ColumnVerdict | null>(null);
  const [findings, setFindings] = useState(0);
  const [imported, setImported] = useState<Array<{ sheet: string | null; result: UploadResult }>>([]);
  const [remainingRun, setRemainingRun] = useState<RemainingRun>({ running: null, failures: [] });
  const restCtl = useRef<AbortController | null>(null);
  const setConfig = useCallback((fn: (c: WizardConfig) => WizardConfig) => setConfigState(fn), []);

  useEffect(() => {
    void fetchHistoryMode().then((mode) => {
      if (mode) setConfigState((c) => ({ ...c, historyMode: mode }));
    });
    void fetchEmbedRowLimit().then(setEmbedLimit);
    if (!multi) return;
    const ctl = new AbortController();
    fetchSheets(file, ctl.signal).then(
      (list) => {
        if (ctl.signal.aborted) return;
        if (!list.multi_sheet) {
          setChoosing(false);
          setStep(1);
          return;
        }
        setSheets(list.sheets ?? []);
      },
      (e: unknown) => {
        if (ctl.signal.aborted) return;
        console.warn("[upload] the sheet list could not be read; importing the single sheet", e);
        setChoosing(false);
        setStep(1);
      },
    );
    return () => {
      ctl.abort();
      restCtl.current?.abort();
    };
  }, [file, multi]);

  const { preview, loading, error: previewError } = useWizardPreview(file, config, setConfig, headerChosen);
  const columns = useMemo(() => previewColumns(preview).map((c) => c.name), [preview]);
  const names = useMemo(() => (config.headerRows === 1 ? fillUnnamed(columns) : columns), [columns, config.headerRows]);
  const conflicts = useMemo(() => (config.headerRows === 1 ? duplicateHeaders(names) : []), [names, config.headerRows]);

  // The column-count verdict, after each preview with columns.
  const checkedCount = useRef<string>("");
  useEffect(() => {
    const n = preview?.col_count ?? columns.length;
    if (!preview || n <= 0) return;
    void validateColumns(file.name, n).then((v) => {
      if (!v || v.status === "ok") return;
      const key = `${v.status}:${n}`;
      if (checkedCount.current === key) return;
      checkedCount.current = key;
      setVerdict(v);
    });
  }, [preview, columns.length, file.name]);

  // The link budget, 300 ms after the size changes.
  useEffect(() => {
    if (!projectId || preview?.row_count == null) return;
    const rows = preview.row_count;
    const cols = preview.col_count ?? columns.length;
    const ctl = new AbortController();
    const t = setTimeout(() => {
      void fetchBudgetPreview(projectId, rows, cols, ctl.signal).then((b) => {
        if (ctl.signal.aborted) return;
        setBudget(b?.over_budget && b.sentence ? b.sentence : null);
      });
    }, 300);
    return () => {
      clearTimeout(t);
      ctl.abort();
    };
  }, [projectId, preview?.row_count, preview?.col_count, columns.length]);

  const currentSheet = config.sheet ?? null;
  const onImportedStep = useCallback(
    (result: UploadResult) => {
      setImported((list) => [...list, { sheet: currentSheet, result }]);
      onImported(result);
    },
    [currentSheet, onImported],
  );
  const importer = useWizardImport({
    onImported: onImportedStep,
    onPaused: (jobId, data) => {
      onClose(null);
      onPaused(jobId, data);
    },
  });
  const importing = importer.progress !== null;

  useEffect(() => {
    if (importer.result) setStep(3);
  }, [importer.result]);

  const uploadFields = (rename = extras.renameIfTaken): Omit<UploadFields, "file"> => ({
    projectId,
    wizardConfig: config,
    headerRows: config.headerRows,
    sheet: config.sheet,
    importGroup,
    separator: config.separator,
    renameIfTaken: rename,
    siblingOf: extras.siblingOf ?? null,
    linkDiscoveryOff: budget !== null,
  });

  const beginImport = (rename?: boolean) => {
    void importer.start({
      fields: { file, ...uploadFields(rename) },
      roles: rolePayload(config.classifications),
      description,
      projectId,
    });
  };

  const setHeaderRows = (n: number) => {
    setHeaderChosen(true);
    setConfigState((c) => ({ ...c, headerRows: n, classifications: emptyRoles() }));
  };
  const setOrientation = (o: WizardConfig["orientation"]) =>
    setConfigState((c) => (c.orientation === o ? c : { ...c, orientation: o, classifications: emptyRoles() }));

  const continueWithSheets = () => {
    setImportGroup(crypto.randomUUID());
    setChoosing(true);
    setConfigState((c) => ({ ...c, sheet: selected[0] }));
    setStep(1);
  };

  const toConfirm = () => {
    if (!hasAnyRole(config.classifications) && preview?.suggested_classifications) {
      const roles = rolesFromSuggestions(names, preview.suggested_classifications);
      if (hasAnyRole(roles)) {
        setConfigState((c) => ({ ...c, classifications: roles }));
        setPrefilled(true);
      }
    }
    setStep(2);
  };

  const importedSheets = imported.map((i) => i.sheet).filter((s): s is string => s !== null);
  const remaining = choosing ? selected.filter((s) => !importedSheets.includes(s) && s !== currentSheet) : [];
  const latest = imported[imported.length - 1]?.result ?? importer.result;

  const setUpNext = () => {
    const next = remaining[0];
    importer.reset();
    setConfigState((c) => {
      const out: WizardConfig = { ...c, sheet: next, classifications: emptyRoles() };
      delete out.type_overrides;
      return out;
    });
    setPrefilled(false);
    setStep(1);
  };

  const importRest = async () => {
    const ctl = new AbortController();
    restCtl.current = ctl;
    const base = { file, ...uploadFields() };
    const sheetsLeft = [...remaining];
    const out = await importRemainingSheets(
      sheetsLeft,
      base,
      (sheet, index) => setRemainingRun((r) => ({ ...r, running: { sheet, index, total: sheetsLeft.length } })),
      ctl.signal,
    );
    if (ctl.signal.aborted) return;
    const last = out.imported[out.imported.length - 1];
    if (last) onImported(last.result);
    setImported((list) => [...list, ...out.imported.map((i) => ({ sheet: i.sheet, result: i.result }))]);
    // Failed sheets are not offered again here: they are listed with their reasons.
    setSelected((sel) => sel.filter((s) => !out.failures.some((f) => f.sheet === s)));
    setRemainingRun({ running: null, failures: out.failures });
  };

  const close = () => {
    if (importing) importer.cancel();
    restCtl.current?.abort();
    onClose(step === 3 ? latest ?? null : null, { dropFile: step !== 3 });
  };

  const finish = (to: string) => {
    if (latest) onImported(latest);
    onClose(null);
    navigate(to);
  };

  return {
    file,
    projectId,
    extras,
    chatReady,
    onClose,
    onDirect,
    onPaused,
    onImported,
    navigate,
    multi,
    step,
    setStep,
    sheets,
    setSheets,
    choosing,
    setChoosing,
    selected,
    setSelected,
    importGroup,
    setImportGroup,
    config,
    setConfigState,
    headerChosen,
    setHeaderChosen,
    prefilled,
    setPrefilled,
    description,
    setDescription,
    budget,
    setBudget,
    embedLimit,
    setEmbedLimit,
    verdict,
    setVerdict,
    findings,
    setFindings,
    imported,
    setImported,
    remainingRun,
    setRemainingRun,
    restCtl,
    setConfig,
    preview,
    loading,
    previewError,
    columns,
    names,
    conflicts,
    checkedCount,
    currentSheet,
    onImportedStep,
    importer,
    importing,
    uploadFields,
    beginImport,
    setHeaderRows,
    setOrientation,
    continueWithSheets,
    toConfirm,
    importedSheets,
    remaining,
    latest,
    setUpNext,
    importRest,
    close,
    finish,
  };
}
