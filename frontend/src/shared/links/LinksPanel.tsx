import { useMemo, useState } from "react";
import { api, useApiQuery } from "../api";
import { useEnrichment } from "../enrichment/EnrichmentContext";
import { pendingReasonText } from "../format/jobLabels";
import { LabelConflictDialog } from "./LinkDialogs";
import { ConfirmedLinkBlock, ConfirmedWaveBlock, GroupCard, ProposalCard, type LinkActions, type OnConflict } from "./LinkCards";
import { sameId, type DatasetId, type LabelConflict, type LinkRecord } from "./types";
import { useLinks, type ConfirmBody } from "./useLinks";
import "./links.css";

const GROUP_MIN = 3;

/** Whether a link involves any of the given datasets (all links when none are given). */
export function touches(link: LinkRecord, ids: DatasetId[] | undefined): boolean {
  if (!ids) return true;
  return ids.some((id) => sameId(link.dataset_id, id) || sameId(link.other_dataset_id, id) || (link.members ?? []).some((m) => sameId(m, id)));
}

export type PanelItem = { type: "single"; link: LinkRecord } | { type: "group"; key: string; links: LinkRecord[] };

/** Proposals in order, with three or more of one kind for one dataset folded into a group. */
export function groupProposals(links: LinkRecord[]): PanelItem[] {
  const byKey = new Map<string, LinkRecord[]>();
  for (const l of links) {
    const key = `${l.kind}\u0000${String(l.dataset_id ?? "")}`;
    byKey.set(key, [...(byKey.get(key) ?? []), l]);
  }
  const items: PanelItem[] = [];
  const done = new Set<string>();
  for (const l of links) {
    const key = `${l.kind}\u0000${String(l.dataset_id ?? "")}`;
    const group = byKey.get(key)!;
    if (group.length < GROUP_MIN) items.push({ type: "single", link: l });
    else if (!done.has(key)) {
      done.add(key);
      items.push({ type: "group", key, links: group });
    }
  }
  return items;
}

/** What the panel shows of a project's links, for the given datasets. */
export function panelLinks(links: LinkRecord[], datasetIds?: DatasetId[]) {
  const mine = links.filter((l) => touches(l, datasetIds));
  const proposals = mine.filter((l) => l.status === "proposed" && l.kind !== "unlinkable");
  const confirmed = mine.filter(
    (l) =>
      ((l.status === "confirmed" || l.status === "stale") && (l.kind === "join_1to1" || l.kind === "join_1toN" || l.kind === "stack")) ||
      (l.status === "confirmed" && l.kind === "wave"),
  );
  return {
    confident: proposals.filter((l) => l.tier !== "possible"),
    possible: proposals.filter((l) => l.tier === "possible"),
    confirmed,
  };
}

function ProposalList({ links, actions, onConflict }: { links: LinkRecord[]; actions: LinkActions; onConflict: OnConflict }) {
  const [open, setOpen] = useState<Set<string>>(new Set());
  return (
    <>
      {groupProposals(links).map((item) =>
        item.type === "single" ? (
          <ProposalCard key={String(item.link.id)} link={item.link} actions={actions} onConflict={onConflict} />
        ) : (
          <div key={item.key} className="links-group-wrap">
            <GroupCard links={item.links} actions={actions} expanded={open.has(item.key)} onExpand={() => setOpen((s) => new Set(s).add(item.key))} />
            {open.has(item.key) &&
              item.links.map((l) => <ProposalCard key={String(l.id)} link={l} actions={actions} onConflict={onConflict} />)}
          </div>
        ),
      )}
    </>
  );
}

interface Conflict {
  link: LinkRecord;
  reason: string;
  conflicts: LabelConflict[];
  body: ConfirmBody;
}

/**
 * The project's proposed and confirmed links. With `datasetIds` it shows only
 * the links touching those datasets (a file's own links).
 */
export function LinksPanel({ projectId, datasetIds }: { projectId: DatasetId | null | undefined; datasetIds?: DatasetId[] }) {
  const state = useLinks(projectId);
  const { queue, refresh } = useEnrichment();
  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: String(projectId ?? "") } },
    enabled: projectId !== null && projectId !== undefined,
    ttlMs: 5_000,
  });
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const [showPossible, setShowPossible] = useState(false);
  const [checking, setChecking] = useState(false);
  const [checkReason, setCheckReason] = useState<string | null>(null);
  const [checkError, setCheckError] = useState<string | null>(null);
  const { confident, possible, confirmed } = useMemo(() => panelLinks(state.links, datasetIds), [state.links, datasetIds]);

  const onConflict: OnConflict = (link, e, body) => setConflict({ link, reason: e.message, conflicts: e.conflicts, body });

  const pendingDiscovery = queue.some(
    (j) => j.job_type === "link_discovery" && j.status === "pending" && (!j.project_id || sameId(j.project_id, projectId)),
  );
  const datasetCount = Array.isArray(datasets.data) ? datasets.data.length : 0;

  const checkNow = async () => {
    setChecking(true);
    setCheckError(null);
    try {
      const done = await api.post("/enrichment/process", { body: { power_mode: "full" } });
      setCheckReason(pendingReasonText(done?.pending_reasons ?? {}) || null);
    } catch (e) {
      setCheckError(e instanceof Error ? e.message : "Could not start background work.");
    } finally {
      setChecking(false);
      refresh();
    }
  };

  const empty = confident.length === 0 && possible.length === 0 && confirmed.length === 0;
  const conflictDialog = conflict && (
    <LabelConflictDialog
      reason={conflict.reason}
      conflicts={conflict.conflicts}
      onClose={() => setConflict(null)}
      onOverwrite={() => state.confirm(conflict.link.id, { ...conflict.body, overwrite_labels: true })}
    />
  );

  if (state.error) {
    return (
      <section className="links-panel" aria-label="Dataset links">
        <p className="links-error" role="alert">
          {state.error}{" "}
          <button type="button" className="btn small" onClick={state.reload}>
            Retry
          </button>
        </p>
      </section>
    );
  }

  if (empty && !conflict) {
    if (projectId === null || projectId === undefined || datasetCount < 2 || !pendingDiscovery) return null;
    return (
      <section className="links-panel links-idle" aria-label="Dataset links">
        <p>ORVEN checks new files for relationships to your other files when the app is idle.</p>
        <button type="button" className="btn small" disabled={checking} onClick={() => void checkNow()}>
          {checking ? "Checking…" : "Check for links now"}
        </button>
        {checkReason && <p className="links-muted">{checkReason}</p>}
        {checkError && (
          <p className="links-error" role="alert">
            {checkError}
          </p>
        )}
      </section>
    );
  }

  return (
    <section className="links-panel" aria-label="Dataset links">
      {confirmed.map((l) =>
        l.kind === "wave" ? <ConfirmedWaveBlock key={String(l.id)} link={l} /> : <ConfirmedLinkBlock key={String(l.id)} link={l} actions={state} />,
      )}
      <ProposalList links={confident} actions={state} onConflict={onConflict} />
      {possible.length > 0 && !showPossible && (
        <button type="button" className="btn small ghost links-more" onClick={() => setShowPossible(true)}>
          {possible.length} more possible {possible.length === 1 ? "link" : "links"}
        </button>
      )}
      {showPossible && <ProposalList links={possible} actions={state} onConflict={onConflict} />}
      {conflictDialog}
    </section>
  );
}
