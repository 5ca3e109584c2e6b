import { useRef } from "react";
import { isShell } from "../../../shared/shell/bridge";
import { pickFile, type FileFilter } from "../../../shared/shell/fileDialog";
import type { ChosenFile } from "./fileToBackendPath";

/**
 * A "Choose … file" button: the shell's dialog inside the shell, else a hidden file
 * input. `onChosen` receives the file; a cancelled choice calls nothing.
 */
export function ChooseFileButton({
  label,
  busyLabel,
  busy,
  filter,
  accept,
  onChosen,
}: {
  label: string;
  busyLabel: string;
  busy: boolean;
  filter: FileFilter;
  accept: string;
  onChosen: (file: ChosenFile) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const choose = async () => {
    if (isShell()) {
      const path = await pickFile([filter]);
      if (path) onChosen({ path });
    } else input.current?.click();
  };
  return (
    <>
      <button type="button" disabled={busy} onClick={() => void choose()}>
        {busy ? busyLabel : label}
      </button>
      <input
        ref={input}
        type="file"
        accept={accept}
        hidden
        aria-label={label}
        onChange={(e) => {
          const f = e.target.files?.[0];
          e.target.value = "";
          if (f) onChosen(f);
        }}
      />
    </>
  );
}
