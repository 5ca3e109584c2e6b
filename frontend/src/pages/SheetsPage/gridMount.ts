/**
 * Builds the grid in its container, wires it to the page and takes it down again. A grid
 * that has not drawn within the start limit, or fails while starting, counts as failed.
 */
import type { Dispatch, MutableRefObject, SetStateAction } from "react";
import type { ToastOptions } from "../../shared/toast/toastRules";
import { sendSheetsMountFailed } from "../../shared/usage";
import { followCellEditor } from "../../shared/useUserEditing";
import { captureClipboardWrites } from "./clipboardCapture";
import { installExternalLinkGuard } from "./externalLinkGuard";
import type { SavedView, Sub, UniverApi } from "./gridFacade";
import { listenToCommands, listenToHeaderEdits, type CommandContext, type HeaderMotion } from "./gridCommands";
import { drawFlagCorner, gridTheme, pageColours, rejectionOutcome, themedWorkbook } from "./gridLook";
import { restoreView, takeView } from "./gridView";
import { pasteShortcut } from "./pasteText";
import { HEADER_ROWS, type WorkbookData } from "./sheetData";
import { loadUniver } from "./univerPlugins";

const START_LIMIT_MS = 15_000;

export interface MountContext extends CommandContext {
  el: HTMLDivElement;
  workbook: WorkbookData;
  dataset: string | null;
  labels: string[];
  dark: boolean;
  apiRef: MutableRefObject<UniverApi | null>;
  pendingName: MutableRefObject<string | null>;
  /** Grid cells ("row,col") that carry the flag mark, and those painted so far. */
  flaggedRef: MutableRefObject<Set<string>>;
  painted: MutableRefObject<Set<string>>;
  view: MutableRefObject<SavedView | null>;
  saveRef: MutableRefObject<() => Promise<void>>;
  toast: (t: ToastOptions) => void;
  setStarted: Dispatch<SetStateAction<boolean>>;
  setStartFailed: Dispatch<SetStateAction<boolean>>;
  setBuilds: Dispatch<SetStateAction<number>>;
}

/** Starts the grid; returns what takes it down (the queue is saved and the view kept first). */
export function mountGrid(ctx: MountContext): () => void {
  const { el, workbook, data, labels, linked, dark, apiRef, mirror, copying, lastCopied } = ctx;
  let disposed = false;
  const subs: Sub[] = [];
  ctx.setStarted(false);
  ctx.setStartFailed(false);
  mirror.current = new Map();
  data?.rows.forEach((row, r) => row.forEach((v, c) => mirror.current.set(`${r + HEADER_ROWS},${c}`, v)));
  // Header cells know their labels, so a refused rename puts the label back.
  labels.forEach((label, c) => mirror.current.set(`0,${c}`, label));
  ctx.pendingName.current = null;
  ctx.painted.current = new Set();
  const fail = () => {
    if (disposed) return;
    ctx.setStartFailed(true);
    sendSheetsMountFailed();
  };
  const onError = () => {
    if (!startedRef.current) fail();
  };
  const onRejection = (e: PromiseRejectionEvent) => {
    const outcome = rejectionOutcome((e.reason as { name?: string } | null)?.name, startedRef.current);
    if (outcome === "paste-toast") {
      e.preventDefault();
      ctx.toast({ variant: "info", message: `Paste from the menu isn't allowed here. Use ${pasteShortcut()} instead.` });
    } else if (outcome === "fail") fail();
  };
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  const startedRef = { current: false };
  const watchdog = window.setTimeout(() => {
    if (!startedRef.current) fail();
  }, START_LIMIT_MS);
  subs.push(installExternalLinkGuard(el));
  // Read here, after the theme has switched the page's variables.
  const colours = pageColours(dark, (name) => getComputedStyle(document.documentElement).getPropertyValue(name));
  subs.push(
    captureClipboardWrites((text) => {
      if (copying.current && copying.current.text === null) {
        copying.current.text = text;
        lastCopied.current = { text, columns: copying.current.columns, header: copying.current.header };
      }
    }),
  );
  const motion: HeaderMotion = { headerEdit: null, enterAt: -Infinity, stopScrollBack: null };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") motion.enterAt = Date.now();
    else userMoved();
  };
  // Whether the user has acted on the grid since it drew: the view of the grid before is
  // then not put back over what they did.
  let acted = false;
  const userMoved = () => {
    if (startedRef.current) acted = true;
    motion.stopScrollBack?.();
    motion.stopScrollBack = null;
  };
  // The cell editor's input lives outside the grid container and the grid stops some keys
  // early, so keys are heard on the window, ahead of the grid's own listeners.
  window.addEventListener("keydown", onKey, true);
  subs.push(() => window.removeEventListener("keydown", onKey, true));
  for (const type of ["wheel", "pointerdown"] as const) {
    el.addEventListener(type, userMoved, true);
    subs.push(() => el.removeEventListener(type, userMoved, true));
  }
  subs.push(() => userMoved());
  (async () => {
    const loaded = await loadUniver(el);
    if (disposed) return;
    const { univerAPI } = loaded.createUniver({
      locale: loaded.LocaleType.EN_US,
      locales: { [loaded.LocaleType.EN_US]: loaded.locale as never },
      presets: loaded.presets,
      theme: gridTheme(loaded.theme, colours, dark) as never,
      darkMode: dark,
    });
    const api = univerAPI as unknown as UniverApi;
    apiRef.current = api;
    api.createWorkbook(themedWorkbook(workbook, colours, dark));
    if (linked) {
      const wb = (univerAPI as unknown as { getActiveWorkbook: () => { setEditable?: (v: boolean) => void } | null }).getActiveWorkbook();
      wb?.setEditable?.(false);
    }
    subs.push(followCellEditor(api as never));
    subs.push(
      api.getSheetHooks?.().onCellRender([
        {
          zIndex: 10,
          drawWith: (c2d, info) => {
            if (ctx.flaggedRef.current.has(`${info.row},${info.col}`)) drawFlagCorner(c2d, info.primaryWithCoord, colours.danger);
          },
        },
      ]) ?? (() => undefined),
    );
    subs.push(...listenToHeaderEdits(api, data?.columns.length ?? 0, linked, () => disposed, motion));
    subs.push(...listenToCommands(api, ctx, motion));
    const poll = window.setInterval(() => {
      if (el.querySelector("canvas") && api.getActiveWorkbook()) {
        startedRef.current = true;
        window.clearInterval(poll);
        // The grid sets its own first selection as it draws; the page's work waits for that.
        window.setTimeout(() => {
          if (disposed) return;
          ctx.setStarted(true);
          const saved = ctx.view.current;
          ctx.view.current = null;
          // The grid counts as built once its earlier view is back, so what is done on it
          // next is not undone by that view.
          restoreView(saved, data, ctx.dataset, () => apiRef.current, subs, {
            done: () => {
              if (!disposed) ctx.setBuilds((n) => n + 1);
            },
            userActed: () => acted,
          });
        }, 400);
      }
    }, 100);
    subs.push(() => window.clearInterval(poll));
  })().catch(fail);

  return () => {
    disposed = true;
    window.clearTimeout(watchdog);
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
    void ctx.saveRef.current();
    try {
      const saved = startedRef.current ? takeView(apiRef.current) : null;
      if (saved) ctx.view.current = saved;
    } catch {
      // A grid that never finished starting has no view; an earlier one is kept.
    }
    for (const s of subs) (typeof s === "function" ? s : () => s.dispose())();
    apiRef.current?.dispose();
    apiRef.current = null;
  };
}
