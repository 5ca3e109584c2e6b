import { useState } from "react";
import { describeError } from "../api";
import { isShell } from "../shell/bridge";
import { copyText } from "../shell/clipboard";
import { revealInFolder, saveCopyTo, type FileFilter } from "../shell/fileDialog";
import { useToast } from "../toast/ToastContext";

/** "Saved to <path>" with the ways to reach the file: show it, save a copy, copy the path. */
export function SavedPathLine({ path, copyName, filters = [] }: { path: string; copyName?: string; filters?: FileFilter[] }) {
  const { toast } = useToast();
  const [copied, setCopied] = useState(false);
  const shell = isShell();
  return (
    <p className="saved-path-line">
      <span>Saved to {path}</span>{" "}
      {shell && (
        <button type="button" className="link-button" onClick={() => void revealInFolder(path)}>
          Show in folder
        </button>
      )}{" "}
      {shell && copyName && (
        <button
          type="button"
          className="link-button"
          onClick={() =>
            void saveCopyTo(path, copyName, filters).catch((e: unknown) => toast({ variant: "error", message: `Could not save a copy: ${describeError(e)}` }))
          }
        >
          Save a copy…
        </button>
      )}{" "}
      <button
        type="button"
        className="link-button"
        onClick={async () => {
          if (await copyText(path)) {
            setCopied(true);
            setTimeout(() => setCopied(false), 2_000);
          } else toast({ variant: "error", message: "Could not copy the path." });
        }}
      >
        {copied ? "Copied!" : "Copy path"}
      </button>
    </p>
  );
}
