import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import type { UploadResult } from "../../../shared/upload/backgroundJob";
import { isWorkbook, mayHoldSeveralTables } from "../../../shared/upload/formats";
import type { UploadFields } from "../../../shared/upload/uploadRequest";
import { ColumnLimitDialog } from "../reconcile/ColumnLimitDialog";
import { defaultConfig, emptyRoles, ROLE_LISTS, ROLE_OF_LIST, type HistoryMode, type RoleList, type WizardConfig } from "./config";
import { ConfirmStep } from "./ConfirmStep";
import { DoneStep, type RemainingRun } from "./DoneStep";
import { duplicateHeaders, fillUnnamed } from "./headers";
import { searchEstimate } from "./importProgress";
import { previewColumns } from "./preview";
import { PreviewStep } from "./PreviewStep";
import { importRemainingSheets } from "./remainingSheets";
import { fetchBudgetPreview, fetchEmbedRowLimit, fetchHistoryMode, fetchSheets, validateColumns, type ColumnVerdict, type SheetInfo } from "./requests";
import { hasAnyRole, rolesFromSuggestions, unclassified } from "./roles";
import { SheetsStep } from "./SheetsStep";
import { useWizardImport } from "./useWizardImport";
import { useWizardPreview } from "./useWizardPreview";
import "./wizard.css";

export interface WizardExtras {
  renameIfTaken?: boolean;
  siblingOf?: { datasetId: string; similarity: number } | null;
}

type Step = 0 | 1 | 2 | 3;

const STEP_LABEL = { 1: "Preview", 2: "Confirm and import" } as const;

function rolePayload(roles: Record<RoleList, string[]>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const r of ROLE_LISTS) for (const c of roles[r]) out[c] = ROLE_OF_LIST[r];
  return out;
}

/**
 * The import wizard: which sheets, how the file is read, what each column is,
 * then the import itself and its result. Closing it while importing stops the
 * backend's job too.
 */
export function ImportWizard({
  file,
  projectId,
  extras,
  chatReady = true,
  onClose,
  onDirect,
  onPaused,
  onImported,
}: {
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
}) {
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
      if (mode === "edit_in_place" || mode === "keep_as_imported") setConfigState((c) => ({ ...c, historyMode: mode as HistoryMode }));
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
    if (!projectId || preview?.row_count === undefined) return;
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

  const title = step === 0 ? "Upload dataset: choose sheets" : step === 3 ? "Upload dataset" : `Upload dataset: Step ${step} of 2: ${STEP_LABEL[step as 1 | 2]}`;
  const announce =
    step === 0 ? "Choose which sheets to import" : step === 3 ? "Upload complete: your data is ready" : `Step ${step} of 2: ${STEP_LABEL[step as 1 | 2]}`;
  const showBack = step !== 3 && !importing && !(step === 1 && !choosing) && step !== 0;
  const allClassified = columns.length > 0 && unclassified(config.classifications, names).length === 0;
  const sheetIndex = currentSheet ? selected.indexOf(currentSheet) : -1;

  let footer: React.ReactNode = null;
  if (step === 0) {
    footer = (
      <button type="button" className="btn primary" disabled={selected.length === 0} onClick={continueWithSheets}>
        {selected.length === 0 ? "Pick at least one sheet" : `Continue with ${selected.length} sheet(s) →`}
      </button>
    );
  } else if (step === 1) {
    footer = (
      <button type="button" className="btn primary" disabled={conflicts.length > 0 || loading || !preview} onClick={toConfirm}>
        Next →
      </button>
    );
  } else if (step === 2) {
    footer = importing ? (
      <button type="button" className="btn secondary" onClick={importer.cancel}>Cancel</button>
    ) : (
      <button type="button" className="btn primary" disabled={!allClassified} onClick={() => beginImport()}>Import →</button>
    );
  } else {
    footer = (
      <>
        {findings > 0 && <button type="button" className="btn secondary" onClick={() => finish("/janitor")}>Open Clean →</button>}
        <button type="button" className="btn primary" onClick={() => finish(chatReady ? "/chat" : "/factors")}>Start Analysing →</button>
      </>
    );
  }

  return (
    <>
      <ModalShell
        title={title}
        onClose={close}
        testId="import-wizard"
        className="import-wizard"
        footer={
          <div className="wizard-footer">
            {showBack && (
              <button type="button" className="btn ghost" onClick={() => setStep((s) => (s === 2 ? 1 : 0))}>
                ← Back
              </button>
            )}
            <span className="spacer" />
            {footer}
          </div>
        }
      >
        <div className="sr-only" aria-live="polite">{announce}</div>
        <button type="button" className="icon-button wizard-close" aria-label="Close" onClick={close}>
          ×
        </button>
        <div className="wizard-pills">
          {choosing && <span className={`wizard-pill${step === 0 ? " on" : ""}`}>Sheets</span>}
          <span className={`wizard-pill${step === 1 ? " on" : ""}`}>Step 1 · Preview</span>
          <span className={`wizard-pill${step === 2 ? " on" : ""}`}>Step 2 · Confirm and import</span>
          {choosing && currentSheet && sheetIndex >= 0 && (
            <span className="muted">
              {currentSheet} · sheet {sheetIndex + 1} of {selected.length}
            </span>
          )}
        </div>
        {step === 0 && (sheets ? <SheetsStep file={file} sheets={sheets} selected={selected} onSelect={setSelected} /> : <p className="muted">Loading preview...</p>)}
        {step === 1 && (
          <PreviewStep
            file={file}
            config={config}
            preview={preview}
            loading={loading}
            error={previewError}
            conflicts={conflicts}
            names={names}
            choosingSheets={choosing}
            onConfig={(c) => setConfigState(c)}
            onHeaderRows={setHeaderRows}
            onOrientation={setOrientation}
            onSkip={() => {
              onClose(null);
              onDirect({ ...uploadFields(), wizardConfig: config }, remaining);
            }}
          />
        )}
        {step === 2 && (
          <>
            <ConfirmStep
              columns={names}
              roles={config.classifications}
              prefilled={prefilled}
              description={description}
              budgetSentence={budget}
              onRoles={(r) => setConfigState((c) => ({ ...c, classifications: r }))}
              onDescription={setDescription}
            />
            {importer.progress && (
              <div className="import-progress" role="status">
                <div className="progress">
                  <div className="progress-track"><div className="progress-fill" style={{ width: `${importer.progress.percent}%` }} /></div>
                  <span className="progress-text">{importer.progress.percent}%</span>
                </div>
                <p>{importer.progress.text}</p>
                {importer.progress.percent >= 5 && importer.progress.percent < 90 && <p className="muted">{searchEstimate(preview?.row_count ?? null, embedLimit)}</p>}
              </div>
            )}
            {importer.error && (
              <div className="wizard-error" role="alert">
                <p>{importer.error.message}</p>
                {importer.error.nameTaken && (
                  <button type="button" className="btn secondary size-sm" onClick={() => beginImport(true)}>Upload as a new dataset</button>
                )}
              </div>
            )}
          </>
        )}
        {step === 3 && latest && (
          <DoneStep
            result={latest}
            sheet={choosing ? (imported[imported.length - 1]?.sheet ?? currentSheet) : null}
            importedSheets={imported.length}
            remaining={remaining}
            run={remainingRun}
            isWorkbook={isWorkbook(file.name)}
            onFindings={setFindings}
            onImportRest={() => void importRest()}
            onSetUpNext={setUpNext}
          />
        )}
      </ModalShell>
      {verdict && (
        <ColumnLimitDialog
          verdict={verdict}
          onClose={() => setVerdict(null)}
          onReject={() => {
            setVerdict(null);
            onClose(null, { dropFile: true });
          }}
        />
      )}
    </>
  );
}
