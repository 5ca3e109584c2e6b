import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState } from "react";
import { api, queryClient } from "../../shared/api";
import { useNavigate } from "react-router";
import { openSavedChart } from "../../shared/charts/openSavedChart";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { useToast } from "../../shared/toast/ToastContext";
import { useOverlay } from "../../shared/overlay/OverlayContext";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";
import { useTheme } from "../../shared/display/theme";
import { useDensity } from "../../shared/display/density";
import { readStored, writeStored } from "../../shared/storage";
import { sendUiAction } from "../../shared/usage/events";
import { useFrame } from "../FrameContext";
import { pushRecent, rankPalette, RECENTS_KEY, type Ranked } from "./paletteMatch";
import { fetchedItems, fetchPaletteRows, staticItems, type PaletteActions, type PaletteItem } from "./paletteSources";
import "../../shared/keyboard/keyboard.css";

function readRecents(): string[] {
  try {
    const v: unknown = JSON.parse(readStored(RECENTS_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string").slice(0, 5) : [];
  } catch {
    return [];
  }
}

const NO_ITEMS: PaletteItem[] = [];

function Highlighted({ label, positions }: { label: string; positions: number[] }) {
  if (!positions.length) return <>{label}</>;
  const set = new Set(positions);
  return <>{[...label].map((ch, i) => (set.has(i) ? <mark key={i}>{ch}</mark> : <span key={i}>{ch}</span>))}</>;
}

/** The command palette: pages, commands, recent results and datasets, matched as you type. */
export function CommandPalette() {
  const overlay = useOverlay();
  const open = overlay.isOverlayOpen("command-palette");
  return open ? <PaletteDialog close={() => overlay.closeOverlay("command-palette")} openSheet={() => overlay.openOverlay("shortcut-sheet")} /> : null;
}

function PaletteDialog({ close, openSheet }: { close: () => void; openSheet: () => void }) {
  const navigate = useNavigate();
  const project = useActiveProject();
  const frame = useFrame();
  const { setTheme } = useTheme();
  const { setDensity } = useDensity();
  const { toast } = useToast();
  // Read when a chart is opened, so the actions (and the fetch that uses them) stay put.
  const latest = useRef({ project, toast });
  latest.current = { project, toast };
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);

  const actions: PaletteActions = useMemo(
    () => ({
      navigate: (path, state) => void navigate(path, state === undefined ? undefined : { state }),
      setTheme,
      setDensity,
      openShortcuts: () => setTimeout(openSheet, 0),
      switchProject: frame.switchProject,
      setActiveDataset: project.setActiveDataset,
      // The chart's statuses are read afresh, so columns dropped since the list was
      // cached are cleared before it opens; a chart that cannot open shows the list.
      openSavedChart: (id) => {
        const { project: now, toast: say } = latest.current;
        const projectId = now.activeProject;
        if (!projectId) return;
        api.get("/saved-charts", { params: { query: { project_id: projectId } } }).then(
          (charts) => {
            const chart = (charts ?? []).find((c) => c.id === id);
            const opened =
              chart &&
              openSavedChart(chart, {
                activeDataset: now.activeDataset,
                setActiveDataset: now.setActiveDataset,
                navigate: (path) => void navigate(path),
                warn: (message) => say({ variant: "warning", message, duration: 8000 }),
              });
            if (!opened) void navigate("/saved-charts");
          },
          () => void navigate("/saved-charts"),
        );
      },
    }),
    [navigate, setTheme, setDensity, openSheet, frame.switchProject, project.setActiveDataset],
  );

  useEffect(() => {
    const t = setTimeout(() => input.current?.focus(), 50);
    return () => clearTimeout(t);
  }, []);

  const rows = useQuery(
    {
      queryKey: ["palette-rows", project.activeProject, project.activeDataset, frame.questionSets],
      queryFn: () => fetchPaletteRows(project.activeProject ?? "", project.activeDataset, frame.questionSets),
      enabled: project.activeProject !== null,
    },
    queryClient,
  );
  const fetched = useMemo(
    () => (rows.data && project.activeProject ? fetchedItems(actions, rows.data, project.activeDataset) : NO_ITEMS),
    [actions, rows.data, project.activeProject, project.activeDataset],
  );

  const all = useMemo(
    () => [...staticItems(actions, frame.questionSets, project.activeProject !== null), ...fetched],
    [actions, frame.questionSets, project.activeProject, fetched],
  );
  const groups = useMemo(() => {
    const ranked = rankPalette(query, all);
    if (query.trim()) return ranked;
    const byId = new Map(all.map((i) => [i.id, i]));
    const recent = readRecents()
      .map((id) => byId.get(id))
      .filter((i): i is PaletteItem => i !== undefined)
      .map((item) => ({ item, score: 0, positions: [] }) as Ranked<PaletteItem>);
    return recent.length ? [{ kind: "Recent", items: recent }, ...ranked] : ranked;
  }, [query, all]);
  const flat = groups.flatMap((g) => g.items);
  useEffect(() => setSelected(0), [query, fetched]);

  const run = (item: PaletteItem) => {
    item.run();
    if (item.kind !== "Dataset") writeStored(RECENTS_KEY, JSON.stringify(pushRecent(readRecents(), item.id)));
    sendUiAction({ action: "run", target: item.id, screen: "command_palette" });
    close();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected((s) => Math.min(s + 1, Math.max(0, flat.length - 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected((s) => Math.max(0, s - 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const item = flat[selected]?.item;
      if (item) run(item);
    } else if (e.key === "Tab") {
      e.preventDefault();
    }
  };

  let index = -1;
  return (
    <ModalShell title="Command palette" onClose={close} className="palette">
      <input
        ref={input}
        className="palette-input"
        role="combobox"
        aria-expanded="true"
        aria-controls="palette-results"
        aria-activedescendant={flat.length ? `palette-item-${selected}` : undefined}
        placeholder="Search pages, commands, results, and datasets…"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {flat.length === 0 ? (
        <div className="palette-empty">
          <p>No results found.</p>
          <p className="muted">Try a different search, or check the spelling.</p>
        </div>
      ) : (
        <ul id="palette-results" className="palette-list" role="listbox" aria-label="Results">
          {groups.map((g) => (
            <li key={g.kind} role="presentation">
              <div className="palette-group">{g.kind}</div>
              <ul role="presentation" className="palette-list">
                {g.items.map((r) => {
                  index += 1;
                  const i = index;
                  return (
                    <li
                      key={`${g.kind}-${r.item.id}`}
                      id={`palette-item-${i}`}
                      role="option"
                      aria-selected={i === selected}
                      className="palette-item"
                      onMouseEnter={() => setSelected(i)}
                      onClick={() => run(r.item)}
                    >
                      <span>
                        <Highlighted label={r.item.label} positions={r.positions} />
                      </span>
                      {r.item.active && <span className="muted">active</span>}
                    </li>
                  );
                })}
              </ul>
            </li>
          ))}
        </ul>
      )}
      <div className="palette-footer">
        <span><kbd>↑↓</kbd> Navigate</span>
        <span><kbd>Enter</kbd> Run</span>
        <span><kbd>Esc</kbd> Close</span>
      </div>
    </ModalShell>
  );
}
