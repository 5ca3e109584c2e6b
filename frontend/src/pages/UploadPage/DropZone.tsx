import { useState, type RefObject } from "react";
import { acceptList, formatListText } from "../../shared/upload/formats";

const isMac = typeof navigator !== "undefined" && /Mac/i.test(navigator.platform ?? "");

/** The drop zone: drop files, click to choose, or paste a table. */
export function DropZone({
  input,
  onFiles,
  onPick,
  onPaste,
}: {
  /** The hidden file input, which the page's own button opens too. */
  input: RefObject<HTMLInputElement | null>;
  onFiles: (files: File[]) => void;
  onPick: (input: HTMLInputElement | null) => void;
  onPaste: () => void;
}) {
  const [over, setOver] = useState(false);
  const [formats, setFormats] = useState(false);
  return (
    <div
      id="upload-dropzone"
      className={`upload-dropzone${over ? " over" : ""}`}
      role="button"
      tabIndex={0}
      onClick={() => onPick(input.current)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onPick(input.current);
        }
      }}
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        const files = Array.from(e.dataTransfer?.files ?? []);
        if (files.length) onFiles(files);
      }}
    >
      <p className="dropzone-title">Drop a file here, or choose one</p>
      <p className="muted">
        Spreadsheets, CSV, SPSS, Stata, SAS and more ·{" "}
        <button type="button" className="btn ghost size-sm" onClick={(e) => { e.stopPropagation(); setFormats((v) => !v); }}>
          See all formats
        </button>
      </p>
      {formats && (
        <div className="dropzone-formats" onClick={(e) => e.stopPropagation()}>
          <p>{formatListText()} files. Drop several at once to batch-import.</p>
          <p>Fixed-width .dat file? Drop it together with its setup file (.sps).</p>
        </div>
      )}
      <button type="button" className="btn secondary size-sm" onClick={(e) => { e.stopPropagation(); onPaste(); }}>
        or paste from clipboard
      </button>
      {isMac && <p className="muted">macOS will ask you to confirm the paste: click Paste.</p>}
      <p className="muted">Your original file is copied, never modified: the copy lives in this project.</p>
      <input
        ref={input}
        type="file"
        hidden
        multiple
        accept={acceptList()}
        data-testid="upload-input"
        onClick={(e) => e.stopPropagation()}
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (files.length) onFiles(files);
        }}
      />
    </div>
  );
}
