import { MoreHorizontal, Sparkles, Star } from "lucide-react";
import { useState } from "react";
import { demoDisplayName, isDemoProjectName } from "../../shared/demo/demoNames";
import type { ProjectRecord } from "../../shared/project/projectKeys";
import { ProjectMenu, type ProjectMenuItem } from "./ProjectMenu";
import { datasetCountText, relativeDay, sizeText } from "./projectRules";

export interface CardActions {
  open: (p: ProjectRecord) => void;
  rename: (p: ProjectRecord, name: string) => void;
  togglePin: (p: ProjectRecord) => void;
  duplicate: (p: ProjectRecord) => void;
  exportProject: (p: ProjectRecord) => void;
  archive: (p: ProjectRecord, archived: boolean) => void;
  remove: (p: ProjectRecord) => void;
}

type Anchor = { left: number; right: number; top: number; bottom: number };

function menuItems(p: ProjectRecord, pinned: boolean, actions: CardActions, startRename: () => void): ProjectMenuItem[] {
  const common = [
    { label: "Rename", onSelect: startRename },
    { label: "Duplicate", onSelect: () => actions.duplicate(p) },
    { label: "Export…", onSelect: () => actions.exportProject(p) },
  ];
  const head = p.archived
    ? [{ label: "Restore", onSelect: () => actions.archive(p, false) }]
    : [{ label: pinned ? "Unpin" : "Pin to top", onSelect: () => actions.togglePin(p) }];
  const tail = p.archived ? [] : [{ label: "Archive", onSelect: () => actions.archive(p, true) }];
  return [...head, ...common, ...tail, { label: "Delete", danger: true, dividerBefore: true, onSelect: () => actions.remove(p) }];
}

/** One project: opens on click; its menu renames, pins, copies, exports, archives or deletes it. */
export function ProjectCard({ project: p, pinned, actions }: { project: ProjectRecord; pinned: boolean; actions: CardActions }) {
  const [menuAt, setMenuAt] = useState<Anchor | null>(null);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(p.name);
  const demo = isDemoProjectName(p.name);
  const insights = p.insight_count ?? 0;

  const startRename = () => {
    setDraft(p.name);
    // After the menu has closed and handed focus back, or the field would lose it at once.
    setTimeout(() => setEditing(true), 0);
  };
  const finishRename = (save: boolean) => {
    setEditing(false);
    const next = draft.trim();
    if (save && next && next !== p.name) actions.rename(p, next);
  };

  return (
    <li
      className={`project-card${p.archived ? " archived" : ""}`}
      onContextMenu={(e) => {
        if ((e.target as Element).closest("input")) return;
        e.preventDefault();
        e.stopPropagation();
        setMenuAt({ left: e.clientX, right: e.clientX, top: e.clientY, bottom: e.clientY });
      }}
    >
      {editing ? (
        <input
          className="text-input project-rename"
          aria-label="Project name"
          autoFocus
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") finishRename(true);
            else if (e.key === "Escape") finishRename(false);
          }}
          onBlur={() => finishRename(false)}
        />
      ) : (
        <button type="button" className="project-card-open" onClick={() => actions.open(p)}>
          <span className="project-card-title">
            {pinned && <Star aria-label="Pinned" size={14} className="pin-star" />}
            <span className="project-card-name">{demoDisplayName(p.name)}</span>
            {demo && <span className="badge">Demo</span>}
          </span>
          {p.goal && <span className="project-card-goal">{p.goal}</span>}
          <span className="project-card-facts muted">
            {datasetCountText(p)}
            {" · "}
            {sizeText(p.total_size_bytes ?? 0)}
            {insights > 0 && (
              <span title={`${insights} insights found`} className="project-card-insights">
                {" · "}
                <Sparkles aria-hidden size={12} />
                {insights}
              </span>
            )}
          </span>
          <span className="project-card-when muted">{relativeDay(p.updated_at)}</span>
        </button>
      )}
      <button
        type="button"
        className="icon-button project-menu-button"
        aria-label="Project menu"
        aria-haspopup="menu"
        aria-expanded={menuAt !== null}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setMenuAt((open) => (open ? null : { left: r.left, right: r.right, top: r.top, bottom: r.bottom }));
        }}
      >
        <MoreHorizontal aria-hidden size={16} />
      </button>
      {menuAt && <ProjectMenu anchor={menuAt} items={menuItems(p, pinned, actions, startRename)} onClose={() => setMenuAt(null)} />}
    </li>
  );
}
