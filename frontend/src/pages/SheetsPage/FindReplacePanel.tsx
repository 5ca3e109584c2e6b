import { useEffect, useRef, useState } from "react";
import { api, refusalText } from "../../shared/api";
import type { Op } from "./changes";

export const FIND_TEXT = {
  checking: "Checking how many cells this will change...",
  none: "No matching cells found.",
  failed: "Could not check how many cells would change.",
  note: "Every change is recorded and can be undone. There is no pattern matching here on purpose, only plain text, so a search never behaves differently than expected.",
};

export function previewSentence(count: number, columns: number): string {
  if (count === 0) return FIND_TEXT.none;
  return `This will change ${count} ${count === 1 ? "cell" : "cells"} in ${columns} ${columns === 1 ? "column" : "columns"}.`;
}

/** The "Find and replace" panel: plain text only, with a count of the cells it would change. */
export function FindReplacePanel({
  datasetId,
  columns,
  labelOf,
  onReplace,
  onClose,
}: {
  datasetId: string;
  columns: string[];
  labelOf: (column: string) => string;
  onReplace: (op: Op) => void;
  onClose: () => void;
}) {
  const [col, setCol] = useState<string>("");
  const [find, setFind] = useState("");
  const [replace, setReplace] = useState("");
  const [matchCase, setMatchCase] = useState(true);
  const [whole, setWhole] = useState(true);
  const [preview, setPreview] = useState<{ text: string; count: number | null } | null>(null);
  const ask = useRef(0);

  useEffect(() => {
    if (!find.trim()) {
      setPreview(null);
      return;
    }
    const mine = ++ask.current;
    setPreview({ text: FIND_TEXT.checking, count: null });
    const t = window.setTimeout(async () => {
      try {
        const found = await api.post("/sheets/{dataset_id}/find-replace-preview", {
          params: { path: { dataset_id: datasetId } },
          body: { col: col || null, find, replace, match_case: matchCase, whole_cell: whole },
        });
        if (mine !== ask.current) return;
        setPreview({ text: previewSentence(found.count, found.columns.length), count: found.count });
      } catch (e) {
        if (mine === ask.current) setPreview({ text: refusalText(e, FIND_TEXT.failed), count: null });
      }
    }, 300);
    return () => window.clearTimeout(t);
  }, [datasetId, col, find, replace, matchCase, whole]);

  return (
    <section className="sheets-find" aria-label="Find and replace">
      <h3>Find and replace</h3>
      <label>
        Column
        <select value={col} onChange={(e) => setCol(e.target.value)}>
          <option value="">All text columns</option>
          {columns.map((c) => (
            <option key={c} value={c}>
              {labelOf(c)}
            </option>
          ))}
        </select>
      </label>
      <label>
        Find
        <input value={find} placeholder="Text to find" onChange={(e) => setFind(e.target.value)} />
      </label>
      <label>
        Replace with
        <input value={replace} placeholder="Replacement text" onChange={(e) => setReplace(e.target.value)} />
      </label>
      <label>
        <input type="checkbox" role="switch" checked={matchCase} onChange={(e) => setMatchCase(e.target.checked)} /> Match case
      </label>
      <label>
        <input type="checkbox" role="switch" checked={whole} onChange={(e) => setWhole(e.target.checked)} /> Match the whole cell only
      </label>
      {preview && <p role="status">{preview.text}</p>}
      <p className="sheets-find-note">{FIND_TEXT.note}</p>
      <div className="sheets-find-actions">
        <button
          type="button"
          disabled={!find.trim() || preview?.count === 0}
          onClick={() => {
            onReplace({ op: "find_replace", col: col || null, find, replace, match_case: matchCase, whole_cell: whole });
            setFind("");
            setReplace("");
          }}
        >
          Replace
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </section>
  );
}
