import { useRef } from "react";
import { useNavigate } from "react-router";
import { isShell } from "../../shared/shell/bridge";
import { pickFile } from "../../shared/shell/fileDialog";
import { useToast } from "../../shared/toast/ToastContext";
import { acceptList, formatListText, isAcceptedDataFile, spreadsheetFilter, unsupportedFormatMessage } from "../../shared/upload/formats";
import { deliverFiles } from "../../shared/upload/handOver";
import { fileFromPath } from "../../shared/upload/nativeFiles";

const READ_FAILED = "That file could not be read from disk. Nothing was imported.";

/** A project without data: the ways to bring some in. */
export function EmptyProject({ onTypeIn }: { onTypeIn: () => void }) {
  const navigate = useNavigate();
  const { toast } = useToast();
  const input = useRef<HTMLInputElement>(null);

  const take = (files: File[]) => {
    const ok = files.filter((f) => isAcceptedDataFile(f.name));
    const refused = files.filter((f) => !isAcceptedDataFile(f.name)).map((f) => f.name);
    if (refused.length > 0) toast({ variant: "error", message: unsupportedFormatMessage(refused, `ORVEN reads ${formatListText()} files. Nothing was imported.`) });
    if (ok.length === 0) return;
    deliverFiles(ok);
    void navigate("/");
  };

  const pick = async () => {
    if (!isShell()) {
      input.current?.click();
      return;
    }
    try {
      const path = await pickFile([spreadsheetFilter()]);
      if (path) take([await fileFromPath(path)]);
    } catch {
      toast({ variant: "error", message: READ_FAILED });
    }
  };

  return (
    <div className="empty-state files-empty">
      <h2>No files yet</h2>
      <p>
        Upload a spreadsheet to get started: ORVEN reads it on-device so you can ask questions about it in plain English. You can also drop one anywhere in
        this window.
      </p>
      <div className="empty-state-actions">
        <button type="button" className="btn primary" onClick={() => void pick()}>
          Upload your first file
        </button>
        <button type="button" className="btn ghost" onClick={onTypeIn}>
          Or type a dataset in by hand
        </button>
      </div>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        accept={acceptList()}
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = "";
          take(files);
        }}
      />
    </div>
  );
}
