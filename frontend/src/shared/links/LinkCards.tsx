import { BookOpen, Copy, Filter, GitCompareArrows, Layers, Link2, Sigma, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { ConfirmDeleteModal } from "../overlay/ConfirmDeleteModal";
import { setPendingAction } from "../pendingAction";
import { useActiveProject } from "../project/ActiveProjectContext";
import { ChooseColumnsDialog, EditKeyDialog } from "./LinkDialogs";
import {
  fanoutSentence,
  isJoin,
  keySentence,
  kindInfo,
  linkedName,
  OVER_BUDGET_ANNOUNCEMENT,
  overBudgetText,
  unlinkImpactText,
  unlinkMessage,
  waveSentence,
} from "./sentences";
import type { DatasetId, LinkRecord } from "./types";
import { LabelConflictError, type ConfirmBody, type LinksState } from "./useLinks";

const ICONS: Record<string, LucideIcon> = {
  join_1to1: Link2,
  join_1toN: Link2,
  codebook: BookOpen,
  stack: Layers,
  wave: GitCompareArrows,
  subset: Filter,
  summary: Sigma,
  duplicate: Copy,
};

export function KindIcon({ kind }: { kind: string }) {
  const Icon = ICONS[kind] ?? Link2;
  return <Icon aria-hidden size={16} className="links-kind-icon" />;
}

export type LinkActions = Pick<LinksState, "confirm" | "reject" | "rebuild" | "unlink" | "unlinkImpact" | "confirmMany" | "rejectMany">;

/** Called when a confirm was refused because a code list would change labels. */
export type OnConflict = (link: LinkRecord, conflict: LabelConflictError, body: ConfirmBody) => void;

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** One proposed link with its kind's buttons. */
export function ProposalCard({ link, actions, onConflict }: { link: LinkRecord; actions: LinkActions; onConflict: OnConflict }) {
  const info = kindInfo(link.kind);
  const key = keySentence(link);
  const [armed, setArmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<"key" | "columns" | null>(null);

  const confirm = async (body: ConfirmBody) => {
    try {
      await actions.confirm(link.id, body);
    } catch (e) {
      if (e instanceof LabelConflictError) {
        onConflict(link, e, body);
        throw e;
      }
      throw e;
    }
  };

  const run = async (what: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await what();
    } catch (e) {
      if (!(e instanceof LabelConflictError)) setError(messageOf(e, "Could not update this link."));
    } finally {
      setBusy(false);
    }
  };

  const onConfirm = () => {
    if (link.over_budget && !armed) {
      setArmed(true);
      return;
    }
    void run(() => confirm(link.over_budget ? { override_budget: true } : {}));
  };

  return (
    <article className="links-card" data-testid="link-proposal" aria-label={info.label}>
      <header className="links-card-head">
        <KindIcon kind={link.kind} />
        <strong>{info.label}</strong>
        {link.tier === "possible" && <span className="links-tag">Lower confidence</span>}
      </header>
      {link.message && <p>{link.message}</p>}
      {key && <p className="links-muted">{key}</p>}
      {armed && (
        <div className="links-warning" role="alert">
          <p>{OVER_BUDGET_ANNOUNCEMENT}</p>
          <p>{overBudgetText(link.footprint_bytes)}</p>
        </div>
      )}
      <div className="links-actions">
        <button type="button" className="btn primary small" disabled={busy} onClick={onConfirm}>
          {armed ? "Override and link anyway" : info.confirm}
        </button>
        <button type="button" className="btn small" disabled={busy} onClick={() => void run(() => actions.reject(link.id))}>
          {info.decline}
        </button>
        {isJoin(link.kind) && !key && (
          <button type="button" className="btn small ghost" disabled={busy} onClick={() => setDialog("key")}>
            Edit key
          </button>
        )}
        {link.kind === "codebook" && (
          <button type="button" className="btn small ghost" disabled={busy} onClick={() => setDialog("columns")}>
            Choose columns
          </button>
        )}
      </div>
      {error && (
        <p className="links-error" role="alert">
          {error}
        </p>
      )}
      {dialog === "key" && <EditKeyDialog link={link} onClose={() => setDialog(null)} onConfirm={(columns) => confirm({ columns })} />}
      {dialog === "columns" && <ChooseColumnsDialog link={link} onClose={() => setDialog(null)} onApply={(columns) => confirm({ columns })} />}
    </article>
  );
}

/** Three or more proposals of one kind for one file, acted on together. */
export function GroupCard({
  links,
  actions,
  expanded,
  onExpand,
}: {
  links: LinkRecord[];
  actions: LinkActions;
  expanded: boolean;
  onExpand: () => void;
}) {
  const info = kindInfo(links[0].kind);
  const n = links.length;
  const [busy, setBusy] = useState(false);
  const [failures, setFailures] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);

  const act = async (many: (ids: DatasetId[]) => Promise<Array<{ ok: boolean; error?: string | null }>>) => {
    setBusy(true);
    setError(null);
    setFailures([]);
    try {
      const results = await many(links.map((l) => l.id));
      setFailures(results.filter((r) => !r.ok).map((r) => r.error || "Could not update this link."));
    } catch {
      setError("Could not update these links.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <article className="links-card links-group" data-testid="link-group" aria-label={`${info.label} (${n})`}>
      <header className="links-card-head">
        <KindIcon kind={links[0].kind} />
        <strong>{info.label}</strong>
      </header>
      <p>
        {n} proposals for &quot;{links[0].base_display_name ?? ""}&quot; are the same kind. Act on all {n} at once, or review them one by one.
      </p>
      <div className="links-actions">
        <button type="button" className="btn small" disabled={busy} onClick={() => void act(actions.rejectMany)}>
          {info.decline} ({n})
        </button>
        <button type="button" className="btn primary small" disabled={busy} onClick={() => void act(actions.confirmMany)}>
          {info.confirm} ({n})
        </button>
        {!expanded && (
          <button type="button" className="btn small ghost" onClick={onExpand}>
            Review one by one
          </button>
        )}
      </div>
      {failures.length > 0 && (
        <ul className="links-error" role="alert">
          {failures.map((f, i) => (
            <li key={`${i}-${f}`}>{f}</li>
          ))}
        </ul>
      )}
      {error && (
        <p className="links-error" role="alert">
          {error}
        </p>
      )}
    </article>
  );
}

/** A confirmed or stale join or stack: its sentences, rebuild, hand-over to the merge tool and unlink. */
export function ConfirmedLinkBlock({ link, actions }: { link: LinkRecord; actions: LinkActions }) {
  const navigate = useNavigate();
  const { setActiveDataset } = useActiveProject();
  const name = linkedName(link);
  const stale = link.status === "stale";
  const key = keySentence(link);
  const fanout = fanoutSentence(link);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [unlinkText, setUnlinkText] = useState<string | null>(null);

  const rebuild = async () => {
    setBusy(true);
    setError(null);
    try {
      await actions.rebuild(link.id);
    } catch (e) {
      setError(messageOf(e, "Could not rebuild this link"));
    } finally {
      setBusy(false);
    }
  };

  const askUnlink = async () => {
    setBusy(true);
    let impact: { chart_count?: number | null; board_count?: number | null } | null = null;
    let failed: string | null = null;
    try {
      impact = await actions.unlinkImpact(link.id);
    } catch (e) {
      failed = messageOf(e, "Could not check this link");
    }
    setBusy(false);
    setUnlinkText(unlinkMessage(name, unlinkImpactText(impact, failed)));
  };

  const makeDataset = () => {
    const keysA = link.params?.key_cols_a ?? (link.base_col ? [link.base_col] : []);
    const keysB = link.params?.key_cols_b ?? (link.other_col ? [link.other_col] : []);
    setPendingAction("janitor", {
      mode: "merge",
      datasetB: link.other_display_name,
      datasetBId: link.other_dataset_id ?? null,
      keyColsA: keysA,
      keyColsB: keysB,
      joinType: link.params?.join_type === "inner" ? "inner" : "left",
    });
    if (link.base_display_name) setActiveDataset(link.base_display_name);
    void navigate("/janitor");
  };

  return (
    <article className="links-card links-confirmed" data-testid="link-confirmed">
      <header className="links-card-head">
        <KindIcon kind={link.kind} />
        <strong>{name}</strong>
        {stale && (
          <span className="links-tag warn" title="One of the datasets this was built from has changed. Rebuild to bring it up to date.">
            Out of date
          </span>
        )}
      </header>
      {stale && <p className="links-muted">A dataset this was built from has changed. Columns added since then will not show here until you rebuild.</p>}
      {key && <p className="links-muted">{key}</p>}
      {fanout && <p>{fanout}</p>}
      <div className="links-actions">
        {stale && (
          <button type="button" className="btn primary small" disabled={busy} onClick={() => void rebuild()}>
            {busy ? "Rebuilding…" : "Rebuild"}
          </button>
        )}
        {isJoin(link.kind) && link.base_display_name && link.other_display_name && (
          <button type="button" className="btn small" onClick={makeDataset}>
            Make a dataset from this link
          </button>
        )}
        <button type="button" className="btn small ghost" disabled={busy} onClick={() => void askUnlink()}>
          Unlink
        </button>
      </div>
      {error && (
        <p className="links-error" role="alert">
          {error}
        </p>
      )}
      {unlinkText && (
        <ConfirmDeleteModal
          title={`Unlink '${name}'?`}
          confirmName={name}
          message={<p>{unlinkText}</p>}
          onConfirm={async () => {
            await actions.unlink(link.id);
            return null;
          }}
          onCancel={() => setUnlinkText(null)}
          onDeleted={() => setUnlinkText(null)}
        />
      )}
    </article>
  );
}

/** A confirmed pair of waves and the hand-over to stack their rows. */
export function ConfirmedWaveBlock({ link }: { link: LinkRecord }) {
  const navigate = useNavigate();
  const { setActiveDataset } = useActiveProject();
  const later = link.params?.order_decided ? link.params.later_display_name : null;
  const combine = () => {
    const active = later || link.base_display_name;
    const other = active === link.base_display_name ? link.other_display_name : link.base_display_name;
    setPendingAction("janitor", { mode: "stack", datasetB: other });
    if (active) setActiveDataset(active);
    void navigate("/janitor");
  };
  return (
    <article className="links-card links-confirmed" data-testid="link-wave">
      <header className="links-card-head">
        <KindIcon kind="wave" />
        <strong>Before and after confirmed</strong>
      </header>
      <p>{waveSentence(link)}</p>
      <div className="links-actions">
        <button type="button" className="btn small" onClick={combine}>
          Combine (stack rows)
        </button>
      </div>
    </article>
  );
}
