import { api, ApiError, type ReplyOf } from "../api";
import { saveExport } from "../shell/saveExport";
import { sendUiAction } from "../usage";
import { downloadSpecJson } from "./downloads";

export const EXPORT_FAILED_TEXT = "This chart's data could not be downloaded right now. Try again in a moment.";
export const AGREEMENT_UNCHECKED_TEXT =
  "This chart's data cannot be downloaded right now, because ORVEN could not check its data agreement. Try again in a moment.";

export type DownloadOutcome = { status: "downloaded" } | { status: "blocked"; message: string } | { status: "error"; message: string } | { status: "empty" };

function recordDownload(target: "chart_data" | "chart_spec", screen: string, result: "downloaded" | "blocked" | "error") {
  sendUiAction({ action: "download", target, screen, result });
}

/**
 * Downloads the rows behind a chart as the backend prepares them (aggregated when the
 * data agreement asks for it). A refusal by the agreement comes back as its own text.
 */
export async function downloadChartData(request: Record<string, unknown>, name: string, screen: string): Promise<DownloadOutcome> {
  let reply: ReplyOf<"post", "/charts/export-data"> | undefined;
  try {
    reply = await api.post("/charts/export-data", { body: request });
  } catch (e) {
    const message = e instanceof ApiError && e.status === 409 && e.message ? e.message : EXPORT_FAILED_TEXT;
    const blocked = e instanceof ApiError && e.status === 409;
    recordDownload("chart_data", screen, blocked ? "blocked" : "error");
    return blocked ? { status: "blocked", message } : { status: "error", message };
  }
  if (typeof reply?.csv !== "string" || reply.csv === "") return { status: "empty" };
  const file = reply.kind === "source_rows" ? `${name}_source_rows.csv` : `${name}.csv`;
  await saveExport(new Blob([reply.csv], { type: "text/csv" }), file);
  recordDownload("chart_data", screen, "downloaded");
  return { status: "downloaded" };
}

/**
 * Saves a chart's definition, which carries its data, only once the dataset's data
 * agreement is known to allow it; anything short of a clear answer refuses.
 */
export async function downloadChartSpec(
  spec: Record<string, unknown>,
  name: string,
  { datasetId, datasetName, projectId, screen }: { datasetId?: string | null; datasetName?: string | null; projectId?: string | null; screen: string },
): Promise<DownloadOutcome> {
  const query = {
    ...(datasetId ? { dataset_id: datasetId } : datasetName ? { dataset_name: datasetName } : {}),
    ...(projectId ? { project_id: projectId } : {}),
  };
  let refusal: string | null | undefined = undefined;
  if (datasetId || datasetName) {
    try {
      const data = await api.get("/charts/data-agreement", { params: { query } });
      refusal = data && "refusal" in data ? data.refusal : undefined;
    } catch {
      refusal = undefined;
    }
  }
  if (refusal !== null) {
    const message = typeof refusal === "string" && refusal ? refusal : AGREEMENT_UNCHECKED_TEXT;
    recordDownload("chart_spec", screen, typeof refusal === "string" ? "blocked" : "error");
    return { status: typeof refusal === "string" ? "blocked" : "error", message };
  }
  await downloadSpecJson(spec, name);
  recordDownload("chart_spec", screen, "downloaded");
  return { status: "downloaded" };
}
