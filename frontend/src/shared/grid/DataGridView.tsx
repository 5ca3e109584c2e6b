import { useCallback, useEffect, useRef, useState } from "react";
import { api, ApiError, refusalText } from "../api";
import { describeError } from "../api/errorMessages";
import { useIsDark } from "../display/theme";
import { copyText } from "../shell/clipboard";
import { useToast } from "../toast/ToastContext";
import {
  CANNOT_HIDE_EXPORT,
  COPY_BLOCKED_TOAST,
  copyShortcut,
  deleteView,
  GRID_LIMIT,
  loadFailure,
  loadLastConfig,
  loadViews,
  LOCK_NOTE,
  readGridHeaders,
  sampleNotice,
  saveLastConfig,
  saveView,
  SELECTION_COPY_FAILED,
  selectionTsv,
  themeFor,
  yearColumnsConfig,
  type GridHeaders,
  type SavedView,
} from "./gridRules";
import { loadPerspective, type PerspectiveTable, type PerspectiveViewerElement } from "./gridEngine";
import { TableSkeleton } from "./TableSkeleton";
import "./grid.css";

// The viewer's own controls that export, copy or edit rows: export and copy in its
// settings panel's status bar, and the datagrid toolbar's edit mode (the toolbar is
// hidden by the stylesheet). Hidden when the data agreement forbids them.
const LOCKED_CONTROLS = "#export, #copy, #edit_mode";

function hideIn(root: ShadowRoot): void {
  if (root.querySelector("style[data-orven-lock]")) return;
  const style = document.createElement("style");
  style.dataset.orvenLock = "1";
  style.textContent = `${LOCKED_CONTROLS} { display: none !important; }`;
  root.appendChild(style);
}

/** Hides the viewer's export, copy and edit controls inside its shadow roots; false when it cannot. */
function hideExport(viewer: HTMLElement): boolean {
  const root = viewer.shadowRoot;
  if (!root) return false;
  hideIn(root);
  for (const child of Array.from(viewer.children)) if (child.shadowRoot) hideIn(child.shadowRoot);
  return true;
}

interface SelectedArea {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

interface GridView {
  to_columns: (window: Record<string, number>) => Promise<Record<string, unknown[]>>;
  schema: () => Promise<Record<string, string>>;
}

/** The block selected in the datagrid, read through the viewer's view: tab-separated lines. */
async function selectedText(viewer: PerspectiveViewerElement): Promise<string> {
  const plugin = viewer.querySelector("perspective-viewer-datagrid") as unknown as { model?: { _selection_state?: { selected_areas?: SelectedArea[] } } } | null;
  const area = plugin?.model?._selection_state?.selected_areas?.slice(-1)[0];
  if (!area) throw new Error("nothing selected");
  const view = await (viewer as unknown as { getView: () => Promise<GridView> }).getView();
  const data = await view.to_columns({ start_row: area.y0, end_row: area.y1 + 1, start_col: area.x0, end_col: area.x1 + 1 });
  const columns = Object.keys(data).filter((c) => c !== "__ROW_PATH__");
  return selectionTsv(columns, await view.schema(), data);
}

async function fetchRows(name: string, signal: AbortSignal): Promise<{ bytes: ArrayBuffer; headers: GridHeaders }> {
  // The rows arrive as an Arrow table, not the JSON envelope.
  const res = await api.response.get("/data/arrow", { params: { query: { dataset_name: name, limit: GRID_LIMIT } }, signal });
  return { bytes: await res.arrayBuffer(), headers: readGridHeaders((h) => res.headers.get(h)) };
}

/** The dataset's first rows in the Perspective data grid, with its saved views and the export lock. */
export function DataGridView({ datasetName, refreshToken = 0, viewsKey }: { datasetName: string; refreshToken?: number; viewsKey: string }) {
  const host = useRef<HTMLDivElement>(null);
  const viewerRef = useRef<PerspectiveViewerElement | null>(null);
  const isDark = useIsDark();
  const theme = themeFor(isDark ? "dark" : "light", isDark);
  const themeRef = useRef(theme);
  themeRef.current = theme;
  const { toast } = useToast();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [headers, setHeaders] = useState<GridHeaders | null>(null);
  const [views, setViews] = useState<SavedView[]>(() => loadViews(localStorage, viewsKey));
  const [naming, setNaming] = useState(false);
  const [selecting, setSelecting] = useState(false);
  const shortcut = copyShortcut(navigator.platform || navigator.userAgent);
  const [viewName, setViewName] = useState("");

  useEffect(() => {
    const ctl = new AbortController();
    let table: PerspectiveTable | null = null;
    let viewer: PerspectiveViewerElement | null = null;
    const timers: ReturnType<typeof setTimeout>[] = [];
    const onConfig = () => {
      void viewer?.save().then((config) => !ctl.signal.aborted && saveLastConfig(localStorage, viewsKey, config));
    };
    setLoading(true);
    setError(null);
    (async () => {
      try {
        const [{ bytes, headers: h }, makeClient] = await Promise.all([fetchRows(datasetName, ctl.signal), loadPerspective()]);
        if (ctl.signal.aborted) return;
        const client = await makeClient();
        table = await client.table(bytes);
        if (ctl.signal.aborted) return;
        viewer = document.createElement("perspective-viewer") as PerspectiveViewerElement;
        host.current?.replaceChildren(viewer);
        if (h.exportLocked && !hideExport(viewer)) throw new Error(CANNOT_HIDE_EXPORT);
        await viewer.load(table);
        // The plugin's toolbar exists once rows are loaded; its edit control goes too.
        if (h.exportLocked) hideExport(viewer);
        const last = loadLastConfig(localStorage, viewsKey);
        const types = (await table.schema?.().catch(() => null)) ?? {};
        await viewer.restore({
          plugin: "Datagrid",
          ...(last ?? {}),
          columns_config: yearColumnsConfig(types, last?.columns_config),
          theme: themeRef.current,
          ...(h.exportLocked ? { settings: false } : {}),
        });
        for (const ms of [50, 200]) timers.push(setTimeout(() => void viewer?.restore({ theme: themeRef.current }), ms));
        viewer.addEventListener("perspective-config-update", onConfig);
        viewerRef.current = viewer;
        if (ctl.signal.aborted) return;
        setHeaders(h);
        setLoading(false);
      } catch (e) {
        if (ctl.signal.aborted) return;
        // A reply that never came is the engine's failure, not a refusal.
        const refused = e instanceof ApiError && e.status !== 0;
        const message = e instanceof Error && e.message === CANNOT_HIDE_EXPORT ? CANNOT_HIDE_EXPORT : refused ? refusalText(e, "") || null : describeError(e, "Unknown error.");
        setError(message === CANNOT_HIDE_EXPORT ? message : loadFailure(datasetName, refused, message));
        setLoading(false);
      }
    })();
    return () => {
      // A newer load (dataset or refresh) discards this one and frees its worker and table.
      ctl.abort();
      timers.forEach(clearTimeout);
      viewer?.removeEventListener("perspective-config-update", onConfig);
      // Freeing what this load held: the viewer's view before its table.
      const [v, t] = [viewer, table];
      const free = async () => {
        await v?.delete?.();
        await t?.delete();
      };
      // A failure to free leaves nothing the user sees.
      void free().catch(() => {});
      if (viewerRef.current === viewer) viewerRef.current = null;
    };
  }, [datasetName, refreshToken, viewsKey]);

  useEffect(() => {
    // A viewer that is being replaced may refuse the theme; the next load applies it.
    void viewerRef.current?.restore({ theme }).catch(() => {});
  }, [theme]);

  const locked = headers?.exportLocked ?? true;
  const blockCopy = useCallback(
    (e: React.ClipboardEvent | React.KeyboardEvent) => {
      const isShortcut = e.type === "keydown" && ((e as React.KeyboardEvent).ctrlKey || (e as React.KeyboardEvent).metaKey) && (e as React.KeyboardEvent).key.toLowerCase() === "c";
      if (e.type === "keydown" && !isShortcut) return;
      if (!locked) {
        if (!selecting || !isShortcut || !viewerRef.current) return;
        e.preventDefault();
        const viewer = viewerRef.current;
        void selectedText(viewer)
          .then(copyText)
          .then((copied) => {
            if (!copied) throw new Error("clipboard refused");
          })
          .catch(() => toast({ variant: "error", message: SELECTION_COPY_FAILED }));
        return;
      }
      e.preventDefault();
      e.stopPropagation();
      toast({ variant: "info", message: COPY_BLOCKED_TOAST });
    },
    [locked, selecting, toast],
  );

  const toggleSelecting = () => {
    const next = !selecting;
    setSelecting(next);
    void viewerRef.current?.restore({ plugin_config: { edit_mode: next ? "SELECT_REGION" : "READ_ONLY" } }).catch(() => setSelecting(!next));
  };

  const applyView = (v: SavedView) => void viewerRef.current?.restore({ ...v.config, theme });
  const storeView = async () => {
    const name = viewName.trim();
    if (!name || !viewerRef.current) return;
    const config = await viewerRef.current.save();
    setViews(saveView(localStorage, viewsKey, { name, config }));
    setNaming(false);
    setViewName("");
  };

  const notice = headers ? sampleNotice(headers) : null;
  return (
    <div className={`data-grid-view${headers?.exportLocked ? " locked" : ""}`} onCopyCapture={blockCopy} onKeyDownCapture={blockCopy}>
      {notice && <p className="grid-notice">{notice}</p>}
      {headers?.exportLocked && <p className="grid-notice">{LOCK_NOTE}</p>}
      {!loading && !error && (
        <div className="grid-views">
          {views.length > 0 && <span className="muted">Saved views</span>}
          {views.map((v) => (
            <span key={v.name} className="chip">
              <button type="button" className="btn ghost" onClick={() => applyView(v)}>
                {v.name}
              </button>
              <button type="button" className="icon-button" aria-label="Delete view" onClick={() => setViews(deleteView(localStorage, viewsKey, v.name))}>
                ×
              </button>
            </span>
          ))}
          {!locked && (
            <button
              type="button"
              className="btn ghost"
              title={`Cell selection mode: drag to select a range of cells, then ${shortcut} to copy it`}
              onClick={toggleSelecting}
            >
              {selecting ? "Exit cell selection mode" : "Enter cell selection mode"}
            </button>
          )}
          {naming ? (
            <>
              <input
                className="text-input"
                placeholder="View name…"
                aria-label="View name"
                autoFocus
                value={viewName}
                onChange={(e) => setViewName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void storeView();
                  if (e.key === "Escape") setNaming(false);
                }}
              />
              <button type="button" className="btn secondary" onClick={() => void storeView()}>
                Save
              </button>
            </>
          ) : (
            <button type="button" className="btn ghost" onClick={() => setNaming(true)}>
              {views.length === 0 ? "Save this view" : "Save view"}
            </button>
          )}
        </div>
      )}
      {selecting && !locked && <p className="grid-notice">Cell selection mode: drag to select, {shortcut} to copy.</p>}
      {loading && <TableSkeleton />}
      {error && (
        <p className="entry-error" role="alert">
          {error}
        </p>
      )}
      <div ref={host} className="grid-host" hidden={loading || !!error} data-testid="grid-host" />
    </div>
  );
}
