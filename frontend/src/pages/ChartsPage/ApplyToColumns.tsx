import { useState } from "react";
import { api } from "../../shared/api";
import { failureText } from "../../shared/charts/failureText";
import { ChartView } from "../../shared/charts/ChartView";
import { familyStem, sameFamily, type ChartColumn, type ChartConfig } from "../../shared/charts/chartConfig";
import type { VegaLiteSpec } from "../../shared/charts/chartDefinition";
import { useSavedChartWrites } from "../../shared/charts/useSavedCharts";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { useToast } from "../../shared/toast/ToastContext";
import { columnLabel } from "./ChartControls";

const LIMIT = 24;
const AT_ONCE = 4;

interface Card {
  column: string;
  state: "building" | "done" | "failed";
  spec?: VegaLiteSpec;
  error?: string;
  saved?: "saving" | "saved";
}

/** Runs `jobs` with at most `limit` of them at a time. */
export async function inBatches<T>(items: T[], limit: number, job: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const item = items[next++];
      await job(item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}

export function ApplyToColumns({
  config,
  columns,
  request,
  projectId,
  dataset,
  onClose,
}: {
  config: ChartConfig;
  columns: ChartColumn[];
  request: Record<string, unknown>;
  projectId: string | null;
  dataset: { name: string; id?: string | null };
  onClose: () => void;
}) {
  const { toast } = useToast();
  const [search, setSearch] = useState("");
  const [picked, setPicked] = useState<string[]>([]);
  const [cards, setCards] = useState<Card[] | null>(null);
  const { create } = useSavedChartWrites();
  const names = columns.map((c) => c.name);
  const family = sameFamily(config.x, names.filter((n) => n !== config.x));
  const shown = columns.filter((c) => (c.label ?? c.name).toLowerCase().includes(search.toLowerCase()) || c.name.toLowerCase().includes(search.toLowerCase()));
  const setCard = (column: string, patch: Partial<Card>) => setCards((cs) => (cs ? cs.map((c) => (c.column === column ? { ...c, ...patch } : c)) : cs));

  const buildOne = async (column: string) => {
    setCard(column, { state: "building", error: undefined });
    try {
      const built = await api.post("/charts/build", { body: { ...request, x: column, title: "" } });
      const { orven_meta: _meta, ...spec } = built ?? {};
      setCard(column, { state: "done", spec });
    } catch (e) {
      setCard(column, { state: "failed", error: failureText(e, "Could not build this chart.") });
    }
  };
  const start = () => {
    setCards(picked.map((column) => ({ column, state: "building" })));
    void inBatches(picked, AT_ONCE, buildOne);
  };
  const saveOne = async (column: string): Promise<boolean> => {
    if (!projectId) return false;
    setCard(column, { saved: "saving" });
    try {
      await create({ project_id: projectId, name: columnLabel(columns.find((c) => c.name === column) ?? { name: column }), dataset_name: dataset.name, dataset_id: dataset.id ?? null, config: { ...config, x: column, title: "" } });
      setCard(column, { saved: "saved" });
      return true;
    } catch {
      setCard(column, { saved: undefined });
      return false;
    }
  };
  const saveAll = async () => {
    const ready = (cards ?? []).filter((c) => c.state === "done" && c.saved !== "saved").map((c) => c.column);
    let failed = 0;
    for (const column of ready) if (!(await saveOne(column))) failed += 1;
    toast({
      variant: failed ? "warning" : "success",
      message: failed ? `Saved ${ready.length - failed} of ${ready.length} charts; ${failed} failed. Save the rest individually.` : `Saved ${ready.length} charts.`,
    });
  };
  const finished = (cards ?? []).filter((c) => c.state === "done" && c.saved !== "saved").length;

  return (
    <ModalShell
      title="Apply to other columns"
      onClose={onClose}
      footer={
        cards ? (
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="btn primary" disabled={!picked.length} onClick={start}>
              {`Build (${picked.length})`}
            </button>
          </>
        )
      }
    >
      {!cards ? (
        <>
          <p>Build this same chart for up to 24 more columns of the same type.</p>
          <input type="search" placeholder="Search columns…" value={search} onChange={(e) => setSearch(e.target.value)} aria-label="Search columns…" />
          {family.length > 0 && (
            <button type="button" className="btn ghost size-sm" onClick={() => setPicked(family.slice(0, LIMIT))}>
              {`Same family (${familyStem(config.x)}*, ${family.length})`}
            </button>
          )}
          {picked.length >= LIMIT && <p className="charts-note">Up to 24 columns at a time.</p>}
          <div className="charts-apply-list">
            {!shown.length && <p className="charts-note">No matching columns.</p>}
            {shown.map((c) => (
              <label key={c.name} className="charts-check">
                <input
                  type="checkbox"
                  checked={picked.includes(c.name)}
                  disabled={!picked.includes(c.name) && picked.length >= LIMIT}
                  onChange={(e) => setPicked((p) => (e.target.checked ? [...p, c.name] : p.filter((n) => n !== c.name)))}
                />
                {columnLabel(c)}
              </label>
            ))}
          </div>
        </>
      ) : (
        <>
          <div className="charts-row">
            <strong>{`Applied to ${cards.length} column${cards.length === 1 ? "" : "s"}`}</strong>
            {projectId && finished > 0 && (
              <button type="button" className="btn size-sm" onClick={() => void saveAll()}>
                {`Save all (${finished})`}
              </button>
            )}
            <button type="button" className="btn ghost size-sm" onClick={() => setCards(null)}>
              Clear
            </button>
          </div>
          <div className="charts-apply-cards">
            {cards.map((card) => {
              const label = columnLabel(columns.find((c) => c.name === card.column) ?? { name: card.column });
              return (
                <div key={card.column} className="charts-card">
                  {card.state === "building" && <p className="charts-note">{`Building ${label}…`}</p>}
                  {card.state === "failed" && (
                    <>
                      <p className="charts-note warning">{card.error}</p>
                      <button type="button" className="btn size-sm" onClick={() => void buildOne(card.column)}>
                        Retry
                      </button>
                    </>
                  )}
                  {card.state === "done" && card.spec && (
                    <>
                      <ChartView spec={card.spec} minHeight={220} specHeight={220} />
                      {projectId && (
                        <button type="button" className="btn size-sm" disabled={!!card.saved} onClick={() => void saveOne(card.column)}>
                          {card.saved === "saving" ? "Saving…" : card.saved === "saved" ? "Saved" : "Save"}
                        </button>
                      )}
                    </>
                  )}
                </div>
              );
            })}
          </div>
        </>
      )}
    </ModalShell>
  );
}
