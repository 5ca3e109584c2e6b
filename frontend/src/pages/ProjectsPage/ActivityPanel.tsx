import { Activity, Bell, Eye, FileText, HeartPulse, Lightbulb, Cpu, TrendingDown, Wrench } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../shared/api";
import { formatDateTime, relativeTime } from "../../shared/format/dates";
import { usePollingInterval } from "../../shared/polling/usePollingInterval";
import { digestLine, sameDigest, withheldText, type Digest, type DigestItem } from "./digest";

export const DIGEST_POLL_MS = 60_000;

const ICONS: Record<string, typeof Activity> = {
  insight: Lightbulb,
  drift: TrendingDown,
  job: Wrench,
  model: Cpu,
  accuracy: Cpu,
  watch: Eye,
  health: HeartPulse,
  new_file: FileText,
  refresh_held: Bell,
};

/** Reads the digest when the project set changes and every minute; a copy that says nothing new is dropped. */
export function useDigest(projectKey: string, enabled: boolean): Digest | null {
  const [digest, setDigest] = useState<Digest | null>(null);
  const shown = useRef<Digest | null>(null);
  const acked = useRef(false);

  const read = useCallback(async () => {
    try {
      const next: Digest = await api.get("/activity/digest");
      if (!next.has_baseline && next.ack_now && !acked.current) {
        acked.current = true;
        // Unacknowledged, the next digest simply asks again.
        void api.post("/activity/digest/ack").catch(() => {});
      }
      if (sameDigest(shown.current, next)) return true;
      shown.current = next;
      setDigest(next);
      return false;
    } catch {
      return true;
    }
  }, []);

  useEffect(() => {
    if (enabled) void read();
  }, [projectKey, enabled, read]);
  usePollingInterval(read, { activeMs: DIGEST_POLL_MS, idleMs: DIGEST_POLL_MS, enabled, runImmediately: false });
  return digest;
}

function DigestLine({ item, onOpen }: { item: DigestItem; onOpen: (item: DigestItem) => void }) {
  const { lead, body } = digestLine(item);
  const Icon = ICONS[item.kind] ?? Activity;
  const content = (
    <>
      <Icon aria-hidden size={14} />
      <span className="digest-text">
        <strong>{lead}</strong>
        {body ? `: ${body}` : ""}
      </span>
      <span className="muted digest-when">
        {relativeTime(item.at)}
        {item.project_name ? ` · ${item.project_name}` : ""}
      </span>
    </>
  );
  return (
    <li>
      {item.project_id ? (
        <button type="button" className="digest-line" onClick={() => onOpen(item)}>
          {content}
        </button>
      ) : (
        <div className="digest-line">{content}</div>
      )}
    </li>
  );
}

/** What happened since the last visit. */
export const ActivityPanel = memo(function ActivityPanel({ digest, onOpen }: { digest: Digest | null; onOpen: (item: DigestItem) => void }) {
  if (!digest || !digest.has_baseline) return null;
  return (
    <section className="activity-panel" aria-label="Since your last visit">
      {digest.is_empty ? (
        <>
          <p>Nothing new since your last visit.</p>
          <p className="muted">Checked {formatDateTime(digest.generated_at)}</p>
        </>
      ) : (
        <ul className="digest-list">
          {digest.items.map((item, i) => (
            <DigestLine key={`${item.kind}:${item.at}:${i}`} item={item} onOpen={onOpen} />
          ))}
        </ul>
      )}
      {digest.insights_withheld > 0 && <p className="muted">{withheldText(digest.insights_withheld)}</p>}
    </section>
  );
});
