import { MessageSquare } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api } from "../../shared/api/api";
import { sendFeedbackOpened, screenForPath } from "../../shared/usage";
import { openFeedbackMail, type FeedbackKind } from "../feedback";
import "../../shared/menu/menu.css";

export function FeedbackMenu({ path, tier, collapsed }: { path: string; tier: string | null; collapsed: boolean }) {
  const [open, setOpen] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const toggle = () => {
    if (!open) {
      sendFeedbackOpened(screenForPath(path));
      api.cached("/health")
        .then((health) => setVersion(health?.version ?? null))
        // The message then says the version is unknown; the menu works without it.
        .catch(() => {});
    }
    setOpen(!open);
  };
  const pick = (kind: FeedbackKind) => {
    setOpen(false);
    void openFeedbackMail(kind, { version, route: path, tier });
  };

  return (
    <div className="feedback" ref={ref}>
      <button
        type="button"
        className="sidebar-button"
        title="Report a problem or suggest something"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <MessageSquare aria-hidden size={16} />
        {!collapsed && <span>Feedback</span>}
        {collapsed && <span className="sr-only">Feedback</span>}
      </button>
      {open && (
        <div role="menu" aria-label="Feedback options" className="menu">
          <button type="button" role="menuitem" onClick={() => pick("problem")}>
            Report a problem
          </button>
          <button type="button" role="menuitem" onClick={() => pick("suggestion")}>
            Suggest something
          </button>
        </div>
      )}
    </div>
  );
}
