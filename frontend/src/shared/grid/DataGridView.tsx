import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError, apiFetch, errorText } from "../api";
import { describeError } from "../api/errorMessages";
import { useIsDark } from "../display/theme";
import { useToast } from "../toast/ToastContext";
import {
  CANNOT_HIDE_EXPORT,
  COPY_BLOCKED_TOAST,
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
  themeFor,
  type GridHeaders,
  type SavedView,
} from "./gridRules";
import { loadPerspective, type PerspectiveClient, type PerspectiveTable, type PerspectiveViewerElement } from "./perspective";
import { TableSkeleton } from "./TableSkeleton";
import "./grid.css";

// The viewer's own controls that export, copy or edit rows; hidden when the data agreement forbids them.
const LOCKED_CONTROLS = "#export, #copy, #edit_mode, [id^='export'], [id^='copy']";

/** Hides the viewer's export, copy and edit controls inside its shadow root; false when it cannot. */
function hideExport(viewer: HTMLElement): boolean {
  const root = viewer.shadowRoot;
  if (!root) return false;
  const style = document.createElement("style");
  style.textContent = `${LOCKED_CONTROLS} { display: none !important; }`;
  root.appendChild(style);
  return true;
}

async function fetchRows(name: string, signal: AbortSignal): Promise<{ bytes: ArrayBuffer; headers: GridHeaders }> {
  const res = await apiFetch(`/data/arrow?dataset_name=${encodeURIComponent(name)}&limit=${GRID_LIMIT}`, { signal });
  if (!res.ok) {
    let body: unknown = null;
    try {
      body = await res.json();
    } catch {
      /* no body */
    }
    throw new ApiError(errorText(body, ""), res.status, null);
  }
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
  const [viewName, setViewName] = useState("");

  useEffect(() => {
    const ctl = new AbortController();
    let table: PerspectiveTable | null = null;
    let client: PerspectiveClient | null = null;
    let viewer: PerspectiveViewerElement | null = null;
    let live = true;
    const timers: ReturnType<typeof setTimeout>[] = [];
    const onConfig = () => {
      void viewer?.save().then((config) => live && saveLastConfig(localStorage, viewsKey, config));
    };
    setLoading(true);
    setError(null);
    (async () => {
      try {
        const [{ bytes, headers: h }, makeClient] = await Promise.all([fetchRows(datasetName, ctl.signal), loadPerspective()]);
        if (!live) return;
        client = await makeClient();
        table = await client.table(bytes);
        if (!live) return;
        viewer = document.createElement("perspective-viewer") as PerspectiveViewerElement;
        host.current?.replaceChildren(viewer);
        if (h.exportLocked && !hideExport(viewer)) throw new Error(CANNOT_HIDE_EXPORT);
        await viewer.load(table);
        const last = loadLastConfig(localStorage, viewsKey);
        await viewer.restore({ plugin: "Datagrid", ...(last ?? {}), theme: themeRef.current, ...(h.exportLocked ? { settings: false } : {}) });
        for (const ms of [50, 200]) timers.push(setTimeout(() => void viewer?.restore({ theme: themeRef.current }), ms));
        viewer.addEventListener("perspective-config-update", onConfig);
        viewerRef.current = viewer;
        if (!live) return;
        setHeaders(h);
        setLoading(false);
      } catch (e) {
        if (!live || ctl.signal.aborted) return;
        const refused = e instanceof ApiError;
        const message = e instanceof Error && e.message === CANNOT_HIDE_EXPORT ? CANNOT_HIDE_EXPORT : refused ? (e as ApiError).message || null : describeError(e, "Unknown error.");
        setError(message === CANNOT_HIDE_EXPORT ? message : loadFailure(datasetName, refused, message));
        setLoading(false);
      }
    })();
    return () => {
      // A newer load (dataset or refresh) discards this one and frees its worker and table.
      live = false;
      ctl.abort();
      timers.forEach(clearTimeout);
      viewer?.removeEventListener("perspective-config-update", onConfig);
      // Freeing what this load held: a failure here leaves nothing the user sees.
      void viewer?.delete?.().catch(() => {});
      void table?.delete().catch(() => {});
      client?.terminate?.();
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
      if (!locked) return;
      if (e.type === "keydown") {
        const k = e as React.KeyboardEvent;
        if (!((k.ctrlKey || k.metaKey) && k.key.toLowerCase() === "c")) return;
      }
      e.preventDefault();
      e.stopPropagation();
      toast({ variant: "info", message: COPY_BLOCKED_TOAST });
    },
    [locked, toast],
  );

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
    <div className="data-grid-view" onCopyCapture={blockCopy} onKeyDownCapture={blockCopy}>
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
