import { useEffect, useState } from "react";
import { apiJson } from "../api";
import { GroupsThatStandOut } from "./GroupsThatStandOut";
import type { SignalFinding, SignalMeta } from "./signalText";

type Reply = { status?: string; findings?: SignalFinding[]; meta?: SignalMeta };

/** Factor Finder's "Groups that stand out": the automatic pattern search's groups for one outcome (or all). */
export function GroupsThatStandOutPanel({ dataset, target, displayName }: { dataset: string; target?: string | null; displayName?: (column: string) => string }) {
  const [reply, setReply] = useState<Reply | null | "failed">(null);
  useEffect(() => {
    let live = true;
    setReply(null);
    apiJson<Reply>(`/signal/discover/cached?dataset_name=${encodeURIComponent(dataset)}`)
      .then((r) => live && setReply(r.data ?? "failed"))
      .catch(() => live && setReply("failed"));
    return () => {
      live = false;
    };
  }, [dataset]);
  if (reply === null) return <p className="signal-muted">Looking for patterns…</p>;
  if (reply === "failed" || reply.status === "unavailable") return <p className="signal-muted">ORVEN has not searched this file for groups yet. Open Patterns to run a search.</p>;
  if (reply.status !== "done") return <p className="signal-muted">ORVEN is scanning for patterns in the background…</p>;
  const findings = (reply.findings ?? []).filter((f) => !target || f.target === target);
  return <GroupsThatStandOut findings={findings} meta={reply.meta ?? null} displayName={displayName} />;
}
