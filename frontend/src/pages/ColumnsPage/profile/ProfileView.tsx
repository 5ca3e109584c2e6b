import { Fragment, useEffect, useRef, useState } from "react";
import { api, describeError, ENGINE_UNREACHABLE_TEXT, type ReplyOf, useApiQuery } from "../../../shared/api";
import { useColumnDisplayName } from "../../../shared/columns/useColumnHeaders";
import { typeLabel } from "../../../shared/format/typeLabels";
import { PackMissingState } from "../../../shared/health/PackMissingState";
import { count } from "../columns/columnsRules";
import { MenuRow } from "../RowMenu";
import { DistributionBars } from "../DistributionBars";
import { ageText, groupAlerts, keepPolling, MAX_FAILED_POLLS, sortProfileRows, type ProfileSort, type ProfileStatus } from "./profileRules";

function SortHeader({ label, id, sort, onSort }: { label: string; id: ProfileSort["key"]; sort: ProfileSort; onSort: (s: ProfileSort) => void }) {
  const active = sort.key === id;
  return (
    <th aria-sort={active ? (sort.direction === "asc" ? "ascending" : "descending") : "none"}>
      <button type="button" className="btn ghost size-sm" onClick={() => onSort({ key: id, direction: active && sort.direction === "desc" ? "asc" : "desc" })}>
        {label}
        {active ? (sort.direction === "asc" ? " ▲" : " ▼") : ""}
      </button>
    </th>
  );
}

/** The column's distribution from the chart pieces' endpoint. */
function ColumnDistribution({ dataset, column }: { dataset: string; column: string }) {
  const read = useApiQuery("/charts/column-distribution", { params: { query: { dataset_name: dataset, column } } });
  const failed = read.error !== null;
  const items = read.data ? read.data.items.map((b) => ({ label: String(b.label), count: Number(b.count) })) : null;
  if (failed) return <p className="muted">The distribution could not be loaded.</p>;
  if (!items) return <p className="muted">Loading…</p>;
  return <DistributionBars items={items} />;
}

type Profile = ReplyOf<"get", "/profile">;

const POLL_MS = 10_000;

export function ProfileView({ dataset, projectId }: { dataset: string; projectId: string | null }) {
  const label = useColumnDisplayName(dataset);
  const [queuing, setQueuing] = useState(false);
  const [showError, setShowError] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [openAlerts, setOpenAlerts] = useState<Set<string>>(new Set());
  const [sort, setSort] = useState<ProfileSort>({ key: "missing", direction: "desc" });
  const [shownDist, setShownDist] = useState<string | null>(null);
  // The dataset whose status reads failed too often in a row: its poll stops until "Check again".
  const [lostOn, setLostOn] = useState<string | null>(null);
  const lost = lostOn === dataset;
  // A job just queued shows as queued until the status is read again.
  const [queuedAt, setQueuedAt] = useState<{ dataset: string; reads: number } | null>(null);
  const loadedRef = useRef(false);

  // The status is read every 10 s while there is something to wait for; a failed read
  // keeps what was shown.
  const read = useApiQuery("/profile/status", {
    params: { query: { dataset_name: dataset } },
    enabled: !lost,
    refetchInterval: (s) => (s === undefined || keepPolling(s, loadedRef.current) ? POLL_MS : false),
  });
  const queued = queuedAt !== null && queuedAt.dataset === dataset && queuedAt.reads === read.reads;
  const status: ProfileStatus | null = read.data ? (queued ? { ...read.data, job_pending: true, job_failed: false, error: null } : read.data) : null;
  // The profile itself is read once it is cached.
  const profileRead = useApiQuery("/profile", { params: { query: { dataset_name: dataset } }, enabled: !!status?.cached });
  const profile: Profile | null = profileRead.data ?? null;
  loadedRef.current = profile !== null;
  const loadingProfile = profileRead.loading;
  const loadError = profileRead.error ? describeError(profileRead.error, ENGINE_UNREACHABLE_TEXT) : null;

  // Failed reads in a row: each failure is a new error, each answer starts the count again.
  const failures = useRef(0);
  useEffect(() => {
    failures.current = 0;
  }, [dataset, read.reads]);
  useEffect(() => {
    if (!read.error) return;
    failures.current += 1;
    if (failures.current >= MAX_FAILED_POLLS) setLostOn(dataset);
  }, [read.error, dataset]);

  const generate = async () => {
    setQueuing(true);
    try {
      await api.post("/enrichment/enqueue", { body: { dataset_name: dataset, project_id: projectId ?? "", job_types: ["deep_profile"] } });
      setQueuedAt({ dataset, reads: read.reads });
      read.reload();
    } catch {
      /* the status poll shows what the queue holds */
    } finally {
      setQueuing(false);
    }
  };

  const checkAgain = () => {
    failures.current = 0;
    setLostOn(null);
  };

  if (lost) {
    return (
      <div className="cp-empty">
        <p>Lost contact with ORVEN's backend while checking on this profile.</p>
        <button type="button" className="btn secondary" onClick={checkAgain}>
          Check again
        </button>
      </div>
    );
  }
  if (!status) return <p className="muted">Checking profile status…</p>;
  if (loadingProfile && !profile) return <p className="muted">Analyzing your data…</p>;
  if (loadError && !profile) return <p role="alert">{loadError}</p>;
  if (!profile) {
    if (status.job_failed) {
      const missing = /no module named/i.test(status.error ?? "");
      return (
        <div className="cp-empty">
          <p>{missing ? "Profile generation failed because this build is missing a required component." : "Profile generation failed on this build."}</p>
          <button type="button" className="btn ghost size-sm" onClick={() => setShowError((v) => !v)}>
            Show error detail
          </button>
          {showError && <pre className="cp-pre">{status.error}</pre>}
          <button type="button" className="btn secondary" disabled={queuing} onClick={() => void generate()}>
            {queuing ? "Queuing…" : "Retry"}
          </button>
        </div>
      );
    }
    if (status.pack_missing) return <PackMissingState featureLabel="Data profiling" />;
    if (status.job_pending || status.job_running) {
      return (
        <div className="cp-empty">
          <p>ORVEN is building your data profile in the background. Check back in a few minutes.</p>
          <p className="muted">Status: {status.job_running ? "Running" : "Queued"}: auto-refreshing every 10 s</p>
        </div>
      );
    }
    return (
      <div className="cp-empty">
        <p>No profile has been generated for this dataset yet.</p>
        <button type="button" className="btn primary" disabled={queuing} onClick={() => void generate()}>
          {queuing ? "Queuing…" : "Generate Profile"}
        </button>
      </div>
    );
  }

  const o = profile.overview ?? {};
  const cols = profile.columns ?? {};
  const groups = groupAlerts(profile.alerts ?? [], (c) => cols[c]?.classification);
  const rows = sortProfileRows(Object.entries(cols), sort, label);
  const age = status.cache_age_hours ?? 0;
  return (
    <div className="cp-profile">
      {age > 0 && <p className="muted">{ageText(age)}</p>}
      <div className="cp-tiles">
        <div className="cp-tile"><span>Row Count</span><strong>{(o.row_count ?? 0).toLocaleString()}</strong></div>
        <div className="cp-tile"><span>Columns</span><strong>{o.col_count ?? 0}</strong></div>
        <div className="cp-tile"><span>Missing Cells %</span><strong>{(o.missing_cells_pct ?? 0).toFixed(1)}</strong></div>
        <div className="cp-tile"><span>Duplicate Rows %</span><strong>{(o.duplicate_rows_pct ?? 0).toFixed(1)}</strong></div>
      </div>
      {o.sampled && <p className="muted">Based on a sample of {o.sample_size?.toLocaleString()} of {o.true_row_count?.toLocaleString()} rows. The numbers above may not match the full dataset.</p>}
      {(o.derived_col_count ?? 0) > 0 && <p className="muted">Plus {count(o.derived_col_count ?? 0, "column")} ORVEN created while encoding a category for you, marked "ORVEN-derived" below.</p>}
      {groups.length > 0 && (
        <section>
          <h2>Alerts</h2>
          <ul className="cp-plain-list">
            {groups.map((g) => (
              <li key={g.type}>
                <strong>{g.title}</strong> {count(g.count, "column")}
                {g.columns.length > 0 && (
                  <>
                    {" "}
                    <button type="button" className="btn ghost size-sm" onClick={() => setOpenAlerts((s) => { const n = new Set(s); if (n.has(g.type)) n.delete(g.type); else n.add(g.type); return n; })}>
                      {openAlerts.has(g.type) ? "Hide columns" : "Show columns"}
                    </button>
                    {openAlerts.has(g.type) && <span> {g.columns.map(label).join(", ")}</span>}
                  </>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}
      <button type="button" className="btn ghost" aria-expanded={detailsOpen} onClick={() => setDetailsOpen((v) => !v)}>
        Column Details ({rows.length})
      </button>
      {detailsOpen && (
        <table className="cp-table">
          <thead>
            <tr>
              <SortHeader label="Name" id="name" sort={sort} onSort={setSort} />
              <th>Type</th>
              <SortHeader label="Missing %" id="missing" sort={sort} onSort={setSort} />
              <SortHeader label="Unique" id="unique" sort={sort} onSort={setSort} />
              <th>Mean / Top Value</th>
            </tr>
          </thead>
          <tbody>
            {rows.map(([name, c]) => {
              const l = label(name);
              const mean = typeof c.mean === "number" ? c.mean.toFixed(3) : c.top_value !== undefined && c.top_value !== null ? String(c.top_value) : "-";
              return (
                <Fragment key={name}>
                <MenuRow
                  label={l}
                  copies={[
                    ["label", l],
                    ["missing", `${(c.missing_pct ?? 0).toFixed(1)}%`],
                    ["unique", String(c.unique_count ?? "-")],
                  ]}
                  items={[{ id: "dist", label: shownDist === name ? "Hide distribution" : "Show distribution", onSelect: () => setShownDist((d) => (d === name ? null : name)) }]}
                >
                  <td title={name}>
                    {l.length > 40 ? `${l.slice(0, 40)}…` : l}
                    {c.derived_by_orven && <span className="badge" title="ORVEN created this column while encoding a category for you; you did not upload it.">ORVEN-derived</span>}
                  </td>
                  <td>{c.dtype ? typeLabel(c.dtype) : "-"}</td>
                  <td>{(c.missing_pct ?? 0).toFixed(1)}%</td>
                  <td>{c.unique_count ?? "-"}</td>
                  <td>{mean}</td>
                </MenuRow>
                {shownDist === name && (
                  <tr>
                    <td colSpan={5}>
                      <ColumnDistribution dataset={dataset} column={name} />
                    </td>
                  </tr>
                )}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}
