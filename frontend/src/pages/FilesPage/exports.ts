import { api, ApiError, describeError, refusalText } from "../../shared/api";
import type { PiiFlag } from "../../shared/pii";
import { saveExport } from "../../shared/shell/saveExport";
import { exportFileName, exportNoticesText, type FilesDataset } from "./fileRules";

export type ExportResult = { ok: true; notice: string | null } | { ok: false; error: string } | { ok: "cancelled" };

/** The on-device scan's flags for a dataset; a failed check gives none, so the export runs. */
export async function piiFlags(name: string): Promise<PiiFlag[]> {
  try {
    const flags = await api.get("/pii/{dataset}", { params: { path: { dataset: name } } });
    return Array.isArray(flags) ? flags.filter((f) => f && typeof f.column_name === "string") : [];
  } catch {
    return [];
  }
}

// The export comes back as the file's bytes with a notices header, not an envelope, so
// the response itself is read; a refusal still turns into the one ApiError.
const FORMATS = {
  csv: { label: "CSV", route: "/datasets/{dataset_id}/export" },
  sav: { label: "SPSS (.sav)", route: "/datasets/{dataset_id}/export/sav" },
  dta: { label: "Stata (.dta)", route: "/datasets/{dataset_id}/export/dta" },
} as const;

/** Reads a dataset's export as bytes and saves it; SPSS and Stata report shortened labels. */
export async function exportDataset(d: FilesDataset, format: keyof typeof FORMATS): Promise<ExportResult> {
  const f = FORMATS[format];
  const failed = `Could not export ${d.display_name} as ${f.label}.`;
  try {
    const res = await api.response.get(f.route, { params: { path: { dataset_id: String(d.id) } } });
    const notice = format === "csv" ? null : exportNoticesText(res.headers.get("X-ORVEN-Export-Notices"));
    const blob = await res.blob();
    const outcome = await saveExport(blob, exportFileName(d.display_name, format));
    if (outcome.status === "cancelled") return { ok: "cancelled" };
    return { ok: true, notice };
  } catch (e) {
    if (e instanceof ApiError && e.status !== 0) {
      const refusal = refusalText(e, "");
      if (format === "csv") return { ok: false, error: refusal || `${failed} Try again in a moment.` };
      return { ok: false, error: refusal ? `${failed} ${refusal}` : `${failed} Try again in a moment.` };
    }
    return { ok: false, error: describeError(e, failed) };
  }
}
