import { useRef, useState } from "react";
import { useNavigate } from "react-router";
import { invalidateProjectDatasets } from "../../../shared/api/apiCache";
import { PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { useActiveProject } from "../../../shared/project/ActiveProjectContext";
import { saveExport } from "../../../shared/shell/saveExport";
import { api, ApiError, type ReplyOf } from "../../../shared/api";
import { assumedText, needsConfirmation, scoredText, unlabelledText, unmarkedText } from "./scoreRules";
import { modelFields, type ModelRef } from "./useRules";

type Scored = ReplyOf<"post", "/sandbox/score-dataset">;

/** Posts a file to be scored; answers the CSV and what its reply's headers say, or rejects with the backend's refusal. */
async function batchPredict(m: ModelRef, file: File, allowPartial: boolean): Promise<{ csv: Blob; assumed: Record<string, unknown>; unlabelled: number }> {
  const form = new FormData();
  form.append("file", file);
  form.append("dataset_name", m.dataset);
  form.append("target_column", m.target);
  form.append("model_path", m.modelPath);
  form.append("allow_partial", allowPartial ? "true" : "false");
  // The scored rows come back as a file, with the columns assumed and the unlabelled codes in its headers.
  const res = await api.response.upload("/sandbox/batch-predict", form);
  const header = res.headers.get("X-ORVEN-Assumed-Columns");
  let assumed: Record<string, unknown> = {};
  try {
    assumed = header ? (JSON.parse(decodeURIComponent(header)) as Record<string, unknown>) : {};
  } catch {
    // A header that cannot be read names no assumed columns.
    assumed = {};
  }
  return { csv: await res.blob(), assumed, unlabelled: Number(res.headers.get("X-ORVEN-Unlabelled-Codes") ?? 0) };
}

export function ScoreRows({ model, project, trainingScope }: { model: ModelRef; project: string | null; trainingScope?: string | null }) {
  const navigate = useNavigate();
  const { setActiveDataset } = useActiveProject();
  const [busy, setBusy] = useState(false);
  const [scored, setScored] = useState<Scored | null>(null);
  const [scoreError, setScoreError] = useState<string | null>(null);
  const [fileBusy, setFileBusy] = useState(false);
  const [fileNote, setFileNote] = useState<string | null>(null);
  const [ask, setAsk] = useState<{ file: File; message: string } | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);

  const score = () => {
    setBusy(true);
    setScoreError(null);
    api
      .post("/sandbox/score-dataset", { body: { ...modelFields(model), project_id: project } })
      .then((r) => {
        invalidateProjectDatasets(project);
        setScored(r);
      })
      .catch((e: unknown) => setScoreError(e instanceof ApiError && e.status === 403 ? e.message : "Scoring failed"))
      .finally(() => setBusy(false));
  };

  const predictFile = (file: File, allowPartial: boolean) => {
    setFileBusy(true);
    setFileError(null);
    setFileNote(null);
    setAsk(null);
    batchPredict(model, file, allowPartial)
      .then(async (r) => {
        await saveExport(r.csv, "predictions.csv");
        setFileNote([assumedText(r.assumed), unlabelledText(r.unlabelled)].filter(Boolean).join(" ") || null);
      })
      .catch((e: unknown) => {
        const text = e instanceof Error ? e.message : "";
        if (!allowPartial && needsConfirmation(text)) setAsk({ file, message: text });
        else setFileError("Predicting from that file failed.");
      })
      .finally(() => setFileBusy(false));
  };

  return (
    <section data-testid="score-rows">
      <h3>Score in bulk</h3>
      <p className="predict-muted">Predict {model.target} for every row, or for an uploaded file.</p>
      <PrimaryButton onClick={score} disabled={busy}>
        {busy ? "Scoring…" : "Score whole dataset"}
      </PrimaryButton>{" "}
      <SecondaryButton onClick={() => picker.current?.click()} disabled={fileBusy}>
        {fileBusy ? "Predicting…" : "Predict a file →"}
      </SecondaryButton>
      <input
        ref={picker}
        type="file"
        hidden
        aria-label="File to predict"
        accept=".csv,.tsv,.txt,.xlsx,.xlsm,.xls,.ods,.parquet,.json,.jsonl,.sav,.dta,.sas7bdat,.xpt,.rds"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) predictFile(file, false);
        }}
      />
      {scoreError && (
        <p className="predict-error">
          {scoreError} {scoreError === "Scoring failed" && <button type="button" className="link-button" onClick={score}>Retry</button>}
        </p>
      )}
      {scored && (
        <div data-testid="scored">
          <p>{scoredText(scored)}</p>
          <SecondaryButton onClick={() => {
              setActiveDataset(scored.new_name);
              navigate("/sheets");
            }}>Open the scored dataset</SecondaryButton>
          {scored.freshness && <p className="predict-muted">{scored.freshness.fresh ? "The model is current with this data." : scored.freshness.reason}</p>}
          {scored.unmarked_columns.length > 0 && <p className="predict-muted">{unmarkedText(scored.unmarked_columns)}</p>}
          {scored.unlabelled_code_count > 0 && <p className="predict-muted">{unlabelledText(scored.unlabelled_code_count)}</p>}
        </div>
      )}
      {ask && (
        <div role="alertdialog" aria-label="Fill in typical values" className="predict-confirm">
          <p>{ask.message}</p>
          <PrimaryButton onClick={() => predictFile(ask.file, true)}>Fill in typical values and score</PrimaryButton>{" "}
          <SecondaryButton onClick={() => setAsk(null)}>Cancel</SecondaryButton>
        </div>
      )}
      {fileError && <p className="predict-error">{fileError}</p>}
      {fileNote && <p className="predict-muted">{fileNote}</p>}
      {trainingScope && <p className="predict-muted">{trainingScope}</p>}
    </section>
  );
}
