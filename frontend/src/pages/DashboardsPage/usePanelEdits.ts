import { useEffect, useRef, useState } from "react";
import { api, ApiError } from "../../shared/api";
import { useToast } from "../../shared/toast/ToastContext";
import { emptySection, focusAfterMove, focusAfterRemove, isDistribution, movePanel, restorePanel, sizeLabel, userPosition, type Board, type PanelDef, type PanelEls } from "./boardRules";
import type { RenderedPanel } from "./PanelBody";

const CONFLICT_TEXT = "This board was changed in another tab or window. It has been reloaded, so please make your change again.";
const CONFLICT_LOST_TEXT = "This board was changed in another tab or window, and your change was not saved. Reload this page, then make your change again.";

interface PanelEditsArgs {
  board: Board | null;
  setBoard: (board: Board) => void;
  openBoard: (id: string) => Promise<Board | null>;
  rendered: Record<string, RenderedPanel>;
}

/** Moving, resizing and removing the open board's panels: each change saved against the
 *  version it was read at, announced, and followed by the focus. */
export function usePanelEdits({ board, setBoard, openBoard, rendered }: PanelEditsArgs) {
  const { toast } = useToast();
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [announce, setAnnounce] = useState("");
  const savingRef = useRef(false);
  // Buttons and headings by panel id, so the focus can follow a panel after a move or removal.
  const panelEls = useRef(new Map<string, PanelEls>());
  const addWrap = useRef<HTMLSpanElement | null>(null);
  const [focusNext, setFocusNext] = useState<{ id: string | null; what: "earlier" | "later" | "heading" | "add" } | null>(null);

  /** Saves a changed panel list against the version it was read at; one save at a time. */
  const savePanels = async (panels: PanelDef[], failText = "Could not save panel."): Promise<boolean> => {
    if (!board || savingRef.current) return false;
    savingRef.current = true;
    setSaving(true);
    setNotice(null);
    const before = board;
    setBoard({ ...board, panels });
    try {
      setBoard(await api.put("/dashboards/{dashboard_id}", { params: { path: { dashboard_id: board.id } }, body: { panels, expected_version: board.version } }));
      void openBoard(board.id);
      return true;
    } catch (e) {
      setBoard(before);
      if (e instanceof ApiError && e.status === 409) {
        const again = await openBoard(board.id);
        setNotice(again ? CONFLICT_TEXT : CONFLICT_LOST_TEXT);
      } else {
        toast({ variant: "error", message: failText });
      }
      return false;
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const move = async (panel: PanelDef, step: -1 | 1) => {
    if (!board) return;
    const next = movePanel(board.panels, panel.id, step);
    if (!next) return;
    if (await savePanels(next)) {
      const { k, n } = userPosition(next, panel.id);
      setAnnounce(`Moved ${panel.title || "Untitled panel"} to position ${k} of ${n}.`);
      setFocusNext({ id: panel.id, what: focusAfterMove(next, panel.id, step) });
    }
  };

  useEffect(() => {
    if (!focusNext || saving) return;
    const els = focusNext.id ? panelEls.current.get(focusNext.id) : undefined;
    const target = focusNext.what === "add" ? null : els?.[focusNext.what];
    if (target && !(target instanceof HTMLButtonElement && target.disabled)) target.focus();
    else addWrap.current?.querySelector("button")?.focus();
    setFocusNext(null);
  }, [focusNext, saving, board]);

  const resize = async (panel: PanelDef, w: number) => {
    if (!board) return;
    const next = board.panels.map((p) => (p.id === panel.id ? { ...p, layout: { ...p.layout, w } } : p));
    if (await savePanels(next)) setAnnounce(`${panel.title || "Untitled panel"} is now ${sizeLabel(w)}.`);
  };

  const remove = async (panel: PanelDef) => {
    if (!board) return;
    const index = board.panels.findIndex((p) => p.id === panel.id);
    const boardAt = board.id;
    const following = focusAfterRemove(board.panels, panel.id, (p) => !emptySection(p, rendered[p.id]) && isDistribution(p) === isDistribution(panel));
    if (!(await savePanels(board.panels.filter((p) => p.id !== panel.id)))) return;
    setFocusNext(following ? { id: following, what: "heading" } : { id: null, what: "add" });
    toast({
      variant: "success",
      message: "Panel removed.",
      action: {
        label: "Undo",
        onClick: () => {
          void (async () => {
            try {
              const path = { dashboard_id: boardAt };
              const fresh: Board = await api.get("/dashboards/{dashboard_id}", { params: { path } });
              await api.put("/dashboards/{dashboard_id}", { params: { path }, body: { panels: restorePanel(fresh.panels, panel, index), expected_version: fresh.version } });
              await openBoard(boardAt);
            } catch {
              toast({ variant: "error", message: "Could not restore the panel." });
            }
          })();
        },
      },
    });
  };

  return { saving, notice, announce, panelEls, addWrap, move, resize, remove };
}
