import { apiMutate } from "../../shared/api";
import { saveExport } from "../../shared/shell/saveExport";
import type { useToast } from "../../shared/toast/ToastContext";

/** Saves a record the backend built as an HTML page. */
export async function saveHtmlRecord(path: string, failure: string, toast: ReturnType<typeof useToast>["toast"]): Promise<void> {
  const r = await apiMutate<{ filename: string; html: string }>(path, { method: "GET" }, failure);
  if (!r.ok || !r.data) {
    toast({ variant: "error", message: failure });
    return;
  }
  try {
    await saveExport(new Blob([r.data.html], { type: "text/html" }), r.data.filename);
  } catch (e) {
    toast({ variant: "error", message: `Export failed: ${e instanceof Error ? e.message : String(e)}` });
  }
}
