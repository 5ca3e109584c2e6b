import { useState } from "react";
import { api, ApiError } from "../../shared/api";
import { isShell } from "../../shared/shell/bridge";
import { revealInFolder, saveCopyTo } from "../../shared/shell/fileDialog";
import { saveExport } from "../../shared/shell/saveExport";
import { fileBase, track } from "./experimentRules";

interface Props {
  /** "Export report" or "Export run sheet". */
  label: string;
  name: string;
  /** The base name when the name has no usable characters. */
  fallback: string;
  /** "report" or "run_sheet": the file name's ending. */
  suffix: string;
  /** "Report" or "Run sheet": how a written file is announced. */
  noun: string;
  /** What is exported: an experiment's report or a design's run sheet. */
  target: { experiment: string } | { design: string };
  /** The usage action an export counts as. */
  action: string;
}

/** The export menu of an experiment or a design: a web page, PowerPoint or PDF. */
/** A web page or a PDF comes back as the file's bytes, read from the response. */
function download(target: Props["target"], format: "html" | "pdf"): Promise<Response> {
  const body = { format };
  return "experiment" in target
    ? api.response.post("/experiments/{experiment_id}/export", { params: { path: { experiment_id: target.experiment } }, body })
    : api.response.post("/experiment-designs/{design_id}/export", { params: { path: { design_id: target.design } }, body });
}

/** A deck is written by the backend, which answers with the file's place. */
async function deckPath(target: Props["target"]): Promise<string> {
  const body = { format: "pptx" };
  const made =
    "experiment" in target
      ? await api.post("/experiments/{experiment_id}/export", { params: { path: { experiment_id: target.experiment } }, body })
      : await api.post("/experiment-designs/{design_id}/export", { params: { path: { design_id: target.design } }, body });
  return made.file_path;
}

export function ExportMenu({ label, name, fallback, suffix, noun, target, action }: Props) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [deck, setDeck] = useState<string | null>(null);
  const base = fileBase(name, fallback);
  const failedText = `${noun} export failed`;

  const run = async (format: "html" | "pptx" | "pdf") => {
    setOpen(false);
    setBusy(true);
    setNote(null);
    setDeck(null);
    try {
      if (format === "pptx") {
        const path = await deckPath(target);
        setDeck(path);
        setNote(`${noun} saved to: ${path}`);
      } else {
        const file = `${base}_${suffix}.${format}`;
        const outcome = await saveExport(await (await download(target, format)).blob(), file);
        if (outcome.status === "downloaded" && format === "html") setNote(`Saved ${file} to your Downloads folder.`);
        if (outcome.status === "saved" && outcome.path) setNote(`${noun} saved to: ${outcome.path}`);
      }
      track(action);
    } catch (e) {
      track(action, "error");
      // A reply that is not the backend's envelope still fails the export, with the general text.
      const said = e instanceof ApiError ? (e.detail !== undefined ? e.message : failedText) : (e as Error).message;
      setNote(`${failedText}: ${said || failedText}`);
    } finally {
      setBusy(false);
    }
  };

  const copy = async () => {
    try {
      const dest = await saveCopyTo(deck, `${base}_${suffix}.pptx`, [["PowerPoint", ["pptx"]]]);
      if (dest) setNote(`Copied to: ${dest}`);
    } catch (e) {
      setNote(`Could not save a copy: ${(e as Error).message}`);
    }
  };

  return (
    <div className="exp-export">
      <button type="button" className="btn" disabled={busy} aria-expanded={open} onClick={() => setOpen(!open)}>
        {busy ? "Exporting…" : ` ${label}`}
      </button>
      {open && (
        <div role="menu" className="exp-export-menu">
          <button type="button" role="menuitem" onClick={() => void run("html")}>
            Web page (HTML)
          </button>
          <button type="button" role="menuitem" onClick={() => void run("pptx")}>
            PowerPoint
          </button>
          <button type="button" role="menuitem" onClick={() => void run("pdf")}>
            PDF
          </button>
        </div>
      )}
      {note && (
        <p className="exp-note" role="status">
          {note}
        </p>
      )}
      {deck && isShell() && (
        <span>
          <button type="button" className="btn ghost size-sm" onClick={() => void revealInFolder(deck)}>
            Show in folder
          </button>
          <button type="button" className="btn ghost size-sm" onClick={() => void copy()}>
            Save a copy…
          </button>
        </span>
      )}
    </div>
  );
}
