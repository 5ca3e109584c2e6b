import { isShell } from "./bridge";
import { saveBytesAs, type FileFilter } from "./fileDialog";

export const EXPORT_TYPE_NAMES: Record<string, string> = {
  csv: "CSV",
  html: "HTML",
  pdf: "PDF",
  pptx: "PowerPoint",
  json: "JSON",
  jsonl: "JSON Lines",
  txt: "Text",
  md: "Markdown",
  docx: "Word",
  zip: "ZIP archive",
  xlsx: "Excel",
  parquet: "Parquet",
  py: "Python",
  dta: "Stata",
  sav: "SPSS",
};

export const OWN_CONFIRMATION_ATTR = "data-orven-own-confirmation";

export function baseName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

export function exportFilters(fileName: string): FileFilter[] {
  const dot = fileName.lastIndexOf(".");
  if (dot <= 0) return [];
  const ext = fileName.slice(dot + 1).toLowerCase();
  const name = EXPORT_TYPE_NAMES[ext];
  return name ? [[name, [ext]]] : [];
}

type Handler<T = void> = (arg: T) => void;
const handlers: {
  saved: Handler<string> | null;
  incomplete: Handler | null;
  failure: Handler | null;
} = { saved: null, incomplete: null, failure: null };

/** The download notices register here once; a later registration replaces the earlier one. */
export function registerSaveHandlers(h: { saved?: Handler<string>; incomplete?: Handler; failure?: Handler }): () => void {
  if (h.saved) handlers.saved = h.saved;
  if (h.incomplete) handlers.incomplete = h.incomplete;
  if (h.failure) handlers.failure = h.failure;
  return () => {
    if (handlers.saved === h.saved) handlers.saved = null;
    if (handlers.incomplete === h.incomplete) handlers.incomplete = null;
    if (handlers.failure === h.failure) handlers.failure = null;
  };
}

function browserDownload(blob: Blob, fileName: string, ownsConfirmation: boolean): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = fileName;
  if (ownsConfirmation) a.setAttribute(OWN_CONFIRMATION_ATTR, "");
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

export interface SaveOutcome {
  status: "downloaded" | "saved" | "cancelled";
  path?: string;
}

/**
 * Saves an export where the user chooses (inside the shell) or as a browser
 * download. A native save that fails, or that wrote fewer bytes than it was
 * given, still leaves the user a copy in the Downloads folder.
 */
export async function saveExport(
  blob: Blob,
  fileName: string,
  { onSaved, ownsConfirmation = false }: { onSaved?: (path: string) => void; ownsConfirmation?: boolean } = {},
): Promise<SaveOutcome> {
  if (!isShell()) {
    browserDownload(blob, fileName, ownsConfirmation);
    return { status: "downloaded" };
  }
  try {
    const path = await saveBytesAs(blob, fileName, exportFilters(fileName));
    if (!path) return { status: "cancelled" };
    (onSaved ?? handlers.saved)?.(path);
    return { status: "saved", path };
  } catch (e) {
    if ((e as { code?: string })?.code === "save-incomplete") handlers.incomplete?.();
    else handlers.failure?.();
    browserDownload(blob, fileName, true);
    return { status: "downloaded" };
  }
}
