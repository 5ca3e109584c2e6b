import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { isShell, listen } from "../../shared/shell/bridge";
import { useToast } from "../../shared/toast/ToastContext";
import { formatListText, isAcceptedDataFile, unsupportedFormatMessage } from "../../shared/upload/formats";
import { deliverFiles } from "../../shared/upload/handOver";
import { fileFromPath } from "../../shared/upload/nativeFiles";
import { sendUiAction, screenForPath } from "../../shared/usage";
import { dragHasFiles, dropOutcome, NO_PROJECT_DROP_TEXT } from "./noticeRules";

export const UPLOAD_DROPZONE_ID = "upload-dropzone";
const READ_FAILED = "That file could not be read from disk. Nothing was imported.";

const overDropzone = (target: EventTarget | null) =>
  target instanceof Element && target.closest(`#${UPLOAD_DROPZONE_ID}`) !== null;

export const unsupportedDropText = (names: string[]) =>
  unsupportedFormatMessage(names, `ORVEN reads ${formatListText()} files. Nothing was imported.`);

/** The overlay and handling for files dropped anywhere on the window. */
export function WindowFileDrop({ hasProject, readOnly }: { hasProject: boolean; readOnly: boolean }) {
  const [visible, setVisible] = useState(false);
  const navigate = useNavigate();
  const location = useLocation();
  const { toast } = useToast();
  const depth = useRef(0);
  const state = useRef({ hasProject, path: location.pathname });
  state.current = { hasProject, path: location.pathname };

  useEffect(() => {
    if (readOnly) return;
    const screen = () => screenForPath(state.current.path);
    const handle = (files: File[]) => {
      const outcome = dropOutcome(files, state.current.hasProject, isAcceptedDataFile, unsupportedDropText);
      if (outcome.result === "blocked") {
        toast({ variant: "error", scope: "app", message: outcome.message });
      } else if (outcome.result === "noop") {
        toast({ variant: "error", message: outcome.message });
      } else {
        deliverFiles(outcome.files);
        navigate("/");
      }
      sendUiAction({ action: "drop", target: "window_file_drop", screen: screen(), result: outcome.result });
    };
    const failed = () => {
      toast({ variant: "error", message: READ_FAILED });
      sendUiAction({ action: "drop", target: "window_file_drop", screen: screen(), result: "error" });
    };

    if (isShell()) {
      const offs = [
        listen("orven://drag-enter", () => setVisible(true)),
        listen("orven://drag-over", () => setVisible(true)),
        listen("orven://drag-leave", () => setVisible(false)),
        listen<{ paths?: string[] }>("orven://drag-drop", (payload) => {
          setVisible(false);
          const paths = payload?.paths ?? [];
          if (paths.length === 0) return;
          if (!state.current.hasProject) {
            handle([]);
            return;
          }
          const names = paths.map((p) => p.split(/[\\/]/).pop() ?? p);
          if (!names.some(isAcceptedDataFile)) {
            handle(names.map((n) => new File([], n)));
            return;
          }
          Promise.all(paths.filter((_, i) => isAcceptedDataFile(names[i])).map(fileFromPath)).then(handle, failed);
        }),
      ];
      return () => offs.forEach((off) => off());
    }

    const onEnter = (e: DragEvent) => {
      if (!dragHasFiles(e.dataTransfer?.types)) return;
      depth.current += 1;
      setVisible(!overDropzone(e.target));
    };
    const onOver = (e: DragEvent) => {
      if (!dragHasFiles(e.dataTransfer?.types)) return;
      if (overDropzone(e.target)) {
        setVisible(false);
        return;
      }
      e.preventDefault();
      setVisible(true);
    };
    const onLeave = (e: DragEvent) => {
      if (!dragHasFiles(e.dataTransfer?.types)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0 || e.relatedTarget === null) setVisible(false);
    };
    const onEnd = () => {
      depth.current = 0;
      setVisible(false);
    };
    const onDrop = (e: DragEvent) => {
      depth.current = 0;
      setVisible(false);
      if (!dragHasFiles(e.dataTransfer?.types) || overDropzone(e.target)) return;
      e.preventDefault();
      try {
        handle(Array.from(e.dataTransfer?.files ?? []));
      } catch {
        failed();
      }
    };
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("dragend", onEnd);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("dragend", onEnd);
      window.removeEventListener("drop", onDrop);
    };
  }, [readOnly, navigate, toast]);

  if (!visible || readOnly) return null;
  return (
    <div className="window-drop-overlay" data-testid="window-drop-overlay" aria-live="polite">
      <div className="window-drop-card">
        {hasProject ? (
          <>
            <strong>Drop to import</strong>
            <span>Excel, OpenDocument, SPSS, Stata, SAS, CSV, TSV or TXT · drop several to batch-import</span>
          </>
        ) : (
          <>
            <strong>No project open</strong>
            <span>{NO_PROJECT_DROP_TEXT}</span>
          </>
        )}
      </div>
    </div>
  );
}
