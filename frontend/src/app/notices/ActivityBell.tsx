import { Bell } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import type { Digest as ActivityDigest, DigestItem } from "../../shared/activity/digest";
import { api, useApiQuery } from "../../shared/api";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";
import { sendUiAction } from "../../shared/usage";

// `counts` (items per kind) is read when a reply carries it.
type Digest = ActivityDigest & { counts?: Record<string, number> | null };

/** Items the user has not seen: none before a baseline exists or when the digest is empty. */
export function unseenCount(d: Digest | null): number {
  if (!d || !d.has_baseline || d.is_empty) return 0;
  return d.items?.length ?? 0;
}

export const badgeText = (n: number) => (n > 9 ? "9+" : String(n));

/** Where the 320 px panel opens: right-aligned under the bell, at least 8 px from the left edge. */
export function panelLeft(bellRight: number, width = 320): number {
  return Math.max(8, bellRight - width);
}

const FOCUSABLE = 'button:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

function itemText(item: DigestItem): string {
  return item.detail || item.kind.replace(/_/g, " ");
}

/** The title bar's bell: what happened since the last visit, across projects. */
export function ActivityBell() {
  const project = useActiveProject();
  const navigate = useNavigate();
  const [snapshot, setSnapshot] = useState<Digest | null>(null);
  const [open, setOpen] = useState(false);
  const [left, setLeft] = useState(8);
  const [top, setTop] = useState(36);
  const bell = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);

  // Read every minute while a project is open; a failed read keeps the last count.
  const { data, reload } = useApiQuery("/activity/digest", { enabled: !!project.activeProject, refetchInterval: 60_000 });
  const digest: Digest | null = data ?? null;

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!panel.current?.contains(e.target as Node) && !bell.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        setOpen(false);
        bell.current?.focus();
      } else if (e.key === "Tab" && panel.current) {
        const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
        if (items.length === 0) return;
        const first = items[0];
        const last = items[items.length - 1];
        if (e.shiftKey && document.activeElement === first) {
          e.preventDefault();
          last.focus();
        } else if (!e.shiftKey && document.activeElement === last) {
          e.preventDefault();
          first.focus();
        }
      }
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  if (!project.activeProject) return null;
  const unseen = unseenCount(digest);

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    const rect = bell.current?.getBoundingClientRect();
    setLeft(panelLeft(rect ? rect.right : 328));
    setTop(rect ? rect.bottom + 4 : 36);
    setSnapshot(digest);
    setOpen(true);
    sendUiAction({ action: "open", target: "activity_digest", screen: "in_project_bell" });
    if (digest?.has_baseline && !digest.is_empty) {
      void api
        .post("/activity/digest/ack")
        .then(() => reload())
        // Not acknowledged: the same items count as unseen again next time, which is the safe side.
        .catch(() => {});
    }
  };

  const choose = (item: DigestItem) => {
    sendUiAction({ action: "click", target: `activity_digest_${item.kind}`, screen: "in_project_bell" });
    if (item.project_id) project.setActiveProject({ id: item.project_id, name: item.project_name ?? "" });
    setOpen(false);
    if (item.route) navigate(item.route);
  };

  const shown = snapshot?.items ?? [];
  const total = Object.values(snapshot?.counts ?? {}).reduce((a, b) => a + b, 0);
  return (
    <>
      <button
        ref={bell}
        type="button"
        className="icon-button no-drag activity-bell"
        title="Recent activity"
        aria-label={`Recent activity, ${unseen} unseen`}
        aria-expanded={open}
        onClick={toggle}
      >
        <Bell aria-hidden size={16} />
        {unseen > 0 && <span className="badge">{badgeText(unseen)}</span>}
      </button>
      {open && (
        <div ref={panel} className="activity-bell-panel" role="dialog" aria-label="Recent activity" style={{ left, top, width: 320, maxHeight: 360 }}>
          {!snapshot || !snapshot.has_baseline ? (
            <p>Nothing to show yet.</p>
          ) : snapshot.is_empty ? (
            <p>Nothing new since your last visit.</p>
          ) : (
            <>
              <ul>
                {shown.map((item, i) => (
                  <li key={`${item.kind}-${item.at}-${i}`}>
                    <button type="button" className="link-button" onClick={() => choose(item)}>
                      <span>{itemText(item)}</span>
                      <span className="muted">
                        {item.project_name ?? ""} · {new Date(item.at).toLocaleString()}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
              {total > shown.length && <p className="muted">Showing the {shown.length} most recent of {total}.</p>}
            </>
          )}
        </div>
      )}
    </>
  );
}
