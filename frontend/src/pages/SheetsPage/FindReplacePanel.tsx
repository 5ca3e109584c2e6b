import { useEffect, useRef, useState } from "react";
import { apiFetch } from "../../shared/api";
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
        const res = await apiFetch(`/sheets/${datasetId}/find-replace-preview`, {
          method: "POST",
          body: JSON.stringify({ col: col || null, find, replace, match_case: matchCase, whole_cell: whole }),
        });
        const body = (await res.json()) as { data?: { count: number; columns: string[] }; error?: string; detail?: unknown };
        if (mine !== ask.current) return;
        if (!res.ok || !body.data) {
          const detail = typeof body.detail === "string" ? body.detail : body.error;
          setPreview({ text: detail || FIND_TEXT.failed, count: null });
          return;
        }
        setPreview({ text: previewSentence(body.data.count, body.data.columns.length), count: body.data.count });
      } catch {
        if (mine === ask.current) setPreview({ text: FIND_TEXT.failed, count: null });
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
