import { MoreHorizontal } from "lucide-react";
import type { QueueJob } from "../../shared/enrichment/EnrichmentContext";
import { ContextMenu } from "../../shared/menu/ContextMenu";
import type { MenuItem } from "../../shared/menu/tableContextActions";
import {
  alertsBadge,
  gradeTone,
  healthChange,
  hiddenNoteText,
  ingestDateText,
  originText,
  queueBadge,
  searchIndexBadge,
  sizeText,
  type FilesDataset,
} from "./fileRules";
import { useRemembered, type CardMemory } from "./cardMemory";
import { useCardHealth, type CardHealth } from "./useCardHealth";

export type CardAction =
  | "details"
  | "rename"
  | "toggleHidden"
  | "health"
  | "clean"
  | "charts"
  | "chat"
  | "combine"
  | "addRows"
  | "csv"
  | "sav"
  | "dta"
  | "deidentify"
  | "materials"
  | "fork"
  | "delete";

export interface CardHandlers {
  open: (d: FilesDataset) => void;
  act: (d: FilesDataset, action: CardAction, health: CardHealth | null) => void;
  rename: (d: FilesDataset, name: string) => Promise<string | null>;
  select: (d: FilesDataset, on: boolean) => void;
}

/** The card menu's entries, in the order users meet them. */
export function cardMenuItems(d: FilesDataset, run: (a: CardAction) => void): MenuItem[] {
  const linked = d.kind === "linked";
  const hidden = d.enabled === false;
  const item = (id: CardAction, label: string, extra: Partial<MenuItem> = {}): MenuItem => ({ id, label, onSelect: () => run(id), ...extra });
  const items: MenuItem[] = [
    item("details", "View details"),
    item("rename", "Rename"),
    item("toggleHidden", hidden ? "Show in analysis" : "Hide from analysis"),
    item("health", "Open in Data health", { dividerBefore: true }),
  ];
  if (!linked) items.push(item("clean", "Open in Clean"));
  items.push(item("charts", "Open in Charts"), item("chat", "Open in AI Chat"));
  if (!linked) items.push(item("combine", "Combine with another file…", { dividerBefore: true }), item("addRows", "Add rows…"));
  items.push(
    item("csv", "Export CSV", { dividerBefore: true }),
    item("sav", "Download as SPSS (.sav)"),
    item("dta", "Download as Stata (.dta)"),
    item("deidentify", "Generate de-identified copy…"),
    item("materials", "Prepare materials for a reviewer…"),
  );
  if (!linked) items.push(item("fork", "Save as a new dataset…"));
  items.push(item("delete", "Delete", { danger: true, dividerBefore: true }));
  return items;
}

function Badge({ text, tone, title }: { text: string; tone: string; title?: string }) {
  return (
    <span className={`badge files-badge ${tone}`} title={title}>
      {text}
    </span>
  );
}

/** One dataset: its size, origin, health, import alerts and background state, with its actions. */
export function DatasetCard({
  dataset: d,
  jobs,
  selected,
  handlers,
  active,
  memory,
}: {
  dataset: FilesDataset;
  jobs: QueueJob[];
  selected: boolean;
  handlers: CardHandlers;
  active: boolean;
  memory: CardMemory;
}) {
  const health = useCardHealth(d.display_name, d.id, jobs);
  const key = (name: string) => `${d.id}:${name}`;
  const [menuAt, setMenuAt] = useRemembered<{ x: number; y: number } | null>(memory, key("menu"), null);
  const [editing, setEditing] = useRemembered(memory, key("editing"), false);
  const [draft, setDraft] = useRemembered(memory, key("draft"), d.display_name);
  const [saving, setSaving] = useRemembered(memory, key("saving"), false);
  const [renameError, setRenameError] = useRemembered<string | null>(memory, key("renameError"), null);
  // The field's blur after Enter or Escape must not save a second time.
  const renaming = {
    get current() {
      return memory.get(key("renaming"), false);
    },
    set current(on: boolean) {
      memory.set(key("renaming"), on, true);
    },
  };

  const hidden = d.enabled === false;
  const origin = originText(d);
  const note = hiddenNoteText(d.hidden_note);
  const alerts = alertsBadge(d.validation?.alerts);
  const queue = queueBadge(jobs);
  const index = searchIndexBadge(d);
  const change = healthChange(health?.delta);

  const run = (a: CardAction) => {
    if (a === "rename") {
      setDraft(d.display_name);
      setRenameError(null);
      renaming.current = true;
      // After the menu has closed and handed focus back, or the field would lose it at once.
      setTimeout(() => setEditing(true), 0);
      return;
    }
    handlers.act(d, a, health);
  };

  const finishRename = async (save: boolean) => {
    if (!renaming.current) return;
    const next = draft.trim();
    if (!save || !next || next === d.display_name) {
      renaming.current = false;
      setRenameError(null);
      setEditing(false);
      return;
    }
    renaming.current = false;
    setSaving(true);
    const error = await handlers.rename(d, next);
    setSaving(false);
    if (error) {
      renaming.current = true;
      setRenameError(error);
      return;
    }
    setEditing(false);
  };

  return (
    <li
      className={`dataset-card${hidden ? " hidden-dataset" : ""}${active ? " active" : ""}${selected ? " selected" : ""}`}
      data-testid="dataset-card"
      onContextMenu={(e) => {
        if ((e.target as Element).closest("input")) return;
        e.preventDefault();
        e.stopPropagation();
        setMenuAt({ x: e.clientX, y: e.clientY });
      }}
    >
      <div className="dataset-card-top">
        <input
          type="checkbox"
          className="dataset-select"
          aria-label={`Select ${d.display_name}`}
          checked={selected}
          onChange={(e) => handlers.select(d, e.target.checked)}
        />
        {editing ? (
          <div className="dataset-rename">
            <input
              className="text-input"
              aria-label="Dataset name"
              autoFocus
              value={draft}
              disabled={saving}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void finishRename(true);
                else if (e.key === "Escape") void finishRename(false);
              }}
              onBlur={() => void finishRename(true)}
            />
            {saving && <span className="muted">Saving…</span>}
            {renameError && (
              <p className="form-error" role="alert">
                {renameError}
              </p>
            )}
          </div>
        ) : (
          <button type="button" className="dataset-card-open" onClick={() => handlers.open(d)} title={d.display_name}>
            <span className="dataset-card-name">{d.display_name}</span>
          </button>
        )}
        <button
          type="button"
          className="icon-button dataset-menu-button"
          aria-label="Dataset options"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMenuAt({ x: r.right, y: r.bottom });
          }}
        >
          <MoreHorizontal size={16} />
        </button>
      </div>
      <p className="dataset-card-meta muted">
        <span>{(d.row_count ?? 0).toLocaleString("en-US")} rows</span>
        <span>{(d.col_count ?? 0).toLocaleString("en-US")} cols</span>
        {d.ingested_at && <span>{ingestDateText(d.ingested_at)}</span>}
        {d.file_size_bytes !== null && d.file_size_bytes !== undefined && <span>{sizeText(d.file_size_bytes)}</span>}
        {origin && <span title={origin.title}>{origin.text}</span>}
      </p>
      {hidden && note && <p className="dataset-card-note muted">{note}</p>}
      <div className="dataset-card-badges">
        {hidden && <Badge text="Hidden from analysis" tone="muted" />}
        {health && <Badge text={`Health ${health.score} · ${health.grade}`} tone={gradeTone(health.grade)} title={`Data health score ${health.score}/100`} />}
        {change && <Badge text={change.text} tone={change.up ? "ok" : "danger"} title={change.title} />}
        <Badge text={alerts.text} tone={alerts.tone} />
        <Badge text={queue.text} tone={queue.tone} title={queue.title} />
        {index && <Badge text={index.text} tone="warn" title={index.title} />}
      </div>
      <ContextMenu open={menuAt !== null} position={menuAt} label="Dataset actions" items={cardMenuItems(d, run)} onClose={() => setMenuAt(null)} />
    </li>
  );
}
