import { Check, ChevronDown, Link2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useApiQuery } from "../api";
import { writeStored } from "../storage";
import { useActiveProject } from "./ActiveProjectContext";
import { PAGE, type PickerSort, pickerGroups } from "./datasetPickerModel";
import { lastDatasetKey } from "./projectKeys";

const RELOAD_MS = 20_000;
const RETRY_MS = 2_000;

/** The title bar's switch between the project's datasets. */
export function DatasetPicker() {
  const { activeProject, activeDataset, setActiveDataset } = useActiveProject();
  // The list is read again every little while (files change behind the page), sooner
  // while no list has come yet; the last list stays up when a later read fails.
  const read = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: activeProject ?? "" } },
    enabled: !!activeProject,
    refetchInterval: (list) => (list === undefined ? RETRY_MS : RELOAD_MS),
  });
  // A reply that is not a list (an older or failing backend) offers nothing to pick.
  const datasets = Array.isArray(read.data) ? read.data : [];
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<PickerSort>("recent");
  const [limit, setLimit] = useState(PAGE);
  const box = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  const enabled = datasets.filter((d) => d.enabled !== false);
  if (!activeProject || enabled.length === 0) return null;
  const many = enabled.length > 8;
  const groups = pickerGroups(datasets, many ? filter : "", sort);
  const total = groups.reduce((n, g) => n + g.datasets.length, 0);
  let left = limit;
  const pick = (name: string) => {
    writeStored(lastDatasetKey(activeProject), name);
    setActiveDataset(name);
    setOpen(false);
  };
  return (
    <div className="dataset-picker no-drag" ref={box} style={{ position: "relative" }}>
      <button type="button" className="btn small no-drag" title="Switch which dataset you're viewing" aria-haspopup="listbox" aria-expanded={open} onClick={() => setOpen(!open)}>
        {activeDataset ?? "Choose dataset"}
        <ChevronDown aria-hidden size={12} />
      </button>
      {open && (
        <div
          className="dataset-picker-list"
          role="listbox"
          aria-label="Datasets"
          style={{ position: "absolute", right: 0, width: 260, maxHeight: 320, overflow: "auto", zIndex: 50, background: "var(--surface, #fff)", border: "1px solid var(--border, #ccc)", borderRadius: 6, padding: 6 }}
          onScroll={(e) => {
            const el = e.currentTarget;
            if (el.scrollHeight - el.scrollTop - el.clientHeight < 80 && limit < total) setLimit(limit + PAGE);
          }}
        >
          {many && (
            <div style={{ display: "flex", gap: 4, marginBottom: 4 }}>
              <input aria-label="Filter datasets…" placeholder="Filter datasets…" value={filter} onChange={(e) => setFilter(e.target.value)} style={{ flex: 1, minWidth: 0 }} />
              <select aria-label="Sort datasets" value={sort} onChange={(e) => setSort(e.target.value as PickerSort)}>
                <option value="recent">Recent</option>
                <option value="name">Name</option>
                <option value="file">File</option>
              </select>
            </div>
          )}
          {total === 0 && <p className="muted">No datasets match.</p>}
          {groups.map((g) => {
            if (left <= 0) return null;
            const items = g.datasets.slice(0, left);
            left -= items.length;
            return (
              <div key={g.key}>
                {g.label && <div className="muted" style={{ fontSize: 11 }}>{g.label}</div>}
                {items.map((d) => (
                  <button
                    key={String(d.id)}
                    type="button"
                    role="option"
                    aria-selected={d.display_name === activeDataset}
                    style={{ display: "flex", gap: 6, width: "100%", textAlign: "left", border: "none", background: "none", padding: "3px 4px", cursor: "pointer" }}
                    onClick={() => pick(d.display_name)}
                    onKeyDown={(e) => {
                      if (e.key === "ArrowDown" && limit < total) setLimit(limit + PAGE);
                    }}
                  >
                    <span style={{ width: 14 }}>{d.display_name === activeDataset && <Check aria-hidden size={12} />}</span>
                    {d.kind === "linked" && <Link2 aria-label="Linked" size={12} />}
                    <span>{d.display_name}</span>
                  </button>
                ))}
              </div>
            );
          })}
          {total > limit && <p className="muted">{`Showing ${limit} of ${total}. Scroll for more.`}</p>}
        </div>
      )}
    </div>
  );
}
