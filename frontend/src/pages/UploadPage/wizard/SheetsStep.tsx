import { useEffect, useState } from "react";
import { cellOf, previewColumns, previewRows, type PreviewReply } from "./preview";
import { fetchPreview, type SheetInfo } from "./requests";
import { inWorkbookOrder, isFlagged, isImportable, notImportableText, selectAllSheets, sheetSizeText } from "./sheets";

function SheetPreview({ file, sheet }: { file: File; sheet: string }) {
  const [state, setState] = useState<{ preview?: PreviewReply; error?: string } | null>(null);
  useEffect(() => {
    const ctl = new AbortController();
    fetchPreview(file, { headerRows: 1, sheet }, ctl.signal).then(
      (p) => !ctl.signal.aborted && setState({ preview: p }),
      () => !ctl.signal.aborted && setState({ error: "Couldn't read this sheet." }),
    );
    return () => ctl.abort();
  }, [file, sheet]);
  if (!state || (!state.preview && !state.error)) return <p className="muted">Loading preview...</p>;
  if (state.error) return <p className="wizard-error">{state.error}</p>;
  const cols = previewColumns(state.preview);
  const rows = previewRows(state.preview).slice(0, 5);
  return (
    <div className="preview-scroll">
      <table className="preview-table">
        <thead>
          <tr>{cols.map((c) => <th key={c.name}>{c.name}</th>)}</tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>{cols.map((c, j) => <td key={c.name}>{cellOf(r, c.name, j)}</td>)}</tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function SheetsStep({
  file,
  sheets,
  selected,
  onSelect,
}: {
  file: File;
  sheets: SheetInfo[];
  selected: string[];
  onSelect: (names: string[]) => void;
}) {
  const [open, setOpen] = useState<Record<string, boolean>>({});
  const importable = sheets.filter(isImportable);
  const lists = importable.length > 0 && importable.every((s) => s.kind === "json_list");
  const flagged = importable.filter(isFlagged).length;
  const toggle = (name: string) =>
    onSelect(selected.includes(name) ? selected.filter((n) => n !== name) : inWorkbookOrder(sheets, [...selected, name]));
  return (
    <div className="sheets-step">
      <h3>{lists ? "Which lists do you want?" : "Which sheets do you want?"}</h3>
      <p>
        {lists ? `This file has ${importable.length} lists of records.` : `This workbook has ${importable.length} sheets with data.`}{" "}
        Each one you pick becomes its own dataset, all kept together under this file. You can come back for the others later.
        {flagged > 0 && ` ${flagged} of them ${flagged === 1 ? "looks" : "look"} like notes or a cover page rather than data; Select all skips those.`}
      </p>
      <div className="sheets-toolbar">
        <span role="status">{selected.length === 0 ? "No sheets selected" : `${selected.length} of ${importable.length} selected`}</span>
        <button type="button" className="btn ghost size-sm" onClick={() => onSelect(selectAllSheets(sheets))}>
          Select all
        </button>
        <button type="button" className="btn ghost size-sm" onClick={() => onSelect([])}>
          Clear
        </button>
      </div>
      <ul className="sheet-list">
        {sheets.map((s) => (
          <li key={s.name} className={isImportable(s) ? "" : "sheet-disabled"}>
            {isImportable(s) ? (
              <label>
                <input type="checkbox" checked={selected.includes(s.name)} onChange={() => toggle(s.name)} />
                <span className="sheet-name">{s.name}</span>
              </label>
            ) : (
              <span className="sheet-name">{s.name}</span>
            )}
            {isImportable(s) ? <span className="muted"> {sheetSizeText(s)}</span> : <span className="muted"> {notImportableText(s)}</span>}
            {s.hidden && <span className="chip">Hidden in Excel</span>}
            {isImportable(s) && isFlagged(s) && <span className="chip">Looks like notes, probably not data</span>}
            {isImportable(s) && (
              <button type="button" className="btn ghost size-sm" onClick={() => setOpen((o) => ({ ...o, [s.name]: !o[s.name] }))}>
                {open[s.name] ? "Hide preview" : "Preview"}
              </button>
            )}
            {open[s.name] && <SheetPreview file={file} sheet={s.name} />}
          </li>
        ))}
      </ul>
    </div>
  );
}
