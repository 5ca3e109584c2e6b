import { useEffect, useMemo, useRef, useState } from "react";
import { useApiQuery } from "../../shared/api";
import { reconcileActive, sizeText } from "./activeDatasets";
import { useProjectDatasets } from "./datasetListReload";

interface Props {
  project: string;
  titleBar: string;
  selected: string[];
  onChange: (list: string[]) => void;
}

/** The footer list of datasets one question is asked about. */
export function ActiveDatasets({ project, titleBar, selected, onChange }: Props) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const [filter, setFilter] = useState("");

  const list = useProjectDatasets(project);
  const failed = list.error !== null;
  const listed = list.data;
  const datasets = useMemo(() => listed?.filter((d) => !d.chat_disabled && d.enabled !== false) ?? null, [listed]);
  // The defaults (one dataset, 50 MB) hold until the limits can be read.
  const read = useApiQuery("/hardware/limits").data;
  const limits = { max_datasets: read?.max_datasets ?? 1, max_total_mb: read?.max_total_mb ?? 50, reason: read?.reason ?? "" };

  const chosen = useRef({ selected, titleBar, onChange });
  chosen.current = { selected, titleBar, onChange };
  const loadedFor = useRef<string | null>(null);
  // Every reply of the list, also one equal to the last, settles the selection against it.
  const { reads } = list;
  useEffect(() => {
    if (!datasets) return;
    const first = loadedFor.current !== project;
    loadedFor.current = project;
    const { selected: now, titleBar: top, onChange: change } = chosen.current;
    const next = reconcileActive(now, datasets.map((d) => d.display_name), top, first);
    if (next.length && next.join("\u0000") !== now.join("\u0000")) change(next);
  }, [datasets, reads, project]);

  if (!failed && (!datasets || datasets.length <= 1)) return null;
  const total = (datasets ?? []).filter((d) => selected.includes(d.display_name)).reduce((sum, d) => sum + (d.file_size_bytes ?? 0), 0);
  const over = total > limits.max_total_mb * 1024 * 1024;
  const toggle = (name: string) => {
    setRefusal(null);
    if (selected.includes(name)) {
      const next = selected.filter((n) => n !== name);
      onChange(next.length ? next : [titleBar]);
      return;
    }
    if (selected.length >= limits.max_datasets) {
      setRefusal(`Your hardware supports up to ${limits.max_datasets} active dataset(s) at once (${limits.reason}). Upgrade your RAM or GPU to unlock more.`);
      return;
    }
    onChange([...selected, name]);
  };
  const shown = (datasets ?? []).filter((d) => d.display_name.toLowerCase().includes(filter.toLowerCase()));
  return (
    <section className="chat-active-datasets" aria-label="Active Datasets">
      <div className="chat-active-head">
        <strong>Active Datasets</strong> <span className="muted">{failed ? "Could not check" : `${selected.length} selected`}</span>
      </div>
      {failed && <p className="muted">Couldn&apos;t check your active datasets. The selection shown may be out of date.</p>}
      {(datasets?.length ?? 0) > 8 && <input aria-label="Filter datasets…" placeholder="Filter datasets…" value={filter} onChange={(e) => setFilter(e.target.value)} />}
      <div style={{ maxHeight: 224, overflow: "auto" }}>
        {shown.length === 0 && datasets && <p className="muted">No datasets match.</p>}
        {shown.map((d) => (
          <label key={d.id} style={{ display: "flex", gap: 6, alignItems: "center" }}>
            <input type="checkbox" checked={selected.includes(d.display_name)} onChange={() => toggle(d.display_name)} />
            <span>{d.display_name}</span>
            <span className="muted">
              {d.row_count ?? 0} rows · {d.col_count ?? 0} cols
            </span>
          </label>
        ))}
      </div>
      <div className="muted" style={over ? { color: "#b91c1c" } : undefined}>
        {sizeText(total)} of {limits.max_total_mb} MB
      </div>
      {over && <p role="alert">{`Total size ${sizeText(total)} exceeds the ${limits.max_total_mb} MB limit for your hardware.`}</p>}
      {refusal && <p role="alert">{refusal}</p>}
    </section>
  );
}
