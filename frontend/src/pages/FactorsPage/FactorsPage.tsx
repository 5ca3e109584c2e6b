import { useEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { useApiQuery } from "../../shared/api";
import { Banner } from "../../shared/components/Banner";
import { NoDatasetState } from "../../shared/components/NoDatasetState";
import { TabBar } from "../../shared/components/TabBar";
import { InfoTip } from "../../shared/hints/InfoTip";
import { LibpackFeatureGate } from "../../shared/setup/LibpackFeatureGate";
import { peekPendingAction, takePendingAction } from "../../shared/pendingAction";
import type { PageProps } from "../../shared/project/pageProps";
import { FactorsTab } from "./FactorsTab";
import { ModelTab } from "./ModelTab";
import { SegmentsTab } from "./SegmentsTab";
import "./factors.css";
import { recordOf } from "../../shared/api/checked";
import { tabFromState, type FactorsTabId } from "./pageTabs";

const TABS: { id: FactorsTabId; label: string; hint: string; info: string }[] = [
  { id: "factors", label: "Factors", hint: "Rank which columns relate to an outcome", info: "Shows which columns most relate to an outcome you choose." },
  { id: "segments", label: "Segments", hint: "Find natural groups of similar rows", info: "Automatically finds groups of rows that stand out from the rest." },
  {
    id: "regression",
    label: "Model",
    hint: "Fit a regression on your outcome, with full diagnostics in Statistics",
    info: "Opens a full regression with assumption checks in Statistics, pre-filled with your outcome and suggested inputs.",
  },
];

export const HINT =
  "Pick an outcome column and ORVEN ranks which other columns relate to it. Correlation isn't causation, so use this to find leads, not proof.";
export const STALE_MAPPINGS =
  "Some category mappings were recently updated. Results may not reflect latest assignments. Reprocessing is queued.";

export default function FactorsPage({ activeDataset, activeProject }: Partial<PageProps>) {
  const location = useLocation();
  const [tab, setTab] = useState<FactorsTabId>(() => tabFromState(location.state) ?? "factors");
  // Another page may hand over an outcome (for example "Find factors" on a column); it is taken once.
  const [handed] = useState(() => peekPendingAction("factors"));
  useEffect(() => {
    if (handed) takePendingAction("factors");
  }, [handed]);
  const handedValue = recordOf(handed).target;
  const handedTarget = typeof handedValue === "string" && handedValue ? handedValue : null;
  const initialTarget = (location.state as { target?: string } | null)?.target ?? handedTarget;
  // The warning dismissed for this dataset; another dataset shows its own again.
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const next = tabFromState(location.state);
    if (next) setTab(next);
  }, [location.state]);

  const encodings = useApiQuery("/encodings/status", { params: { query: { dataset_name: activeDataset ?? undefined } }, enabled: !!activeDataset });
  const stale = !!activeDataset && (encodings.data?.stale ?? 0) > 0;
  const staleDismissed = dismissedFor !== null && dismissedFor === activeDataset;

  // The scroll position is kept per dataset and tab.
  useEffect(() => {
    const key = `factors:${activeDataset ?? ""}:${tab}`;
    const el = scroller.current;
    if (!el) return;
    const saved = Number(sessionStorage.getItem(`orven-scroll:${key}`) ?? "0");
    el.scrollTop = Number.isFinite(saved) ? saved : 0;
    const keep = () => sessionStorage.setItem(`orven-scroll:${key}`, String(el.scrollTop));
    el.addEventListener("scroll", keep);
    return () => el.removeEventListener("scroll", keep);
  }, [activeDataset, tab]);

  if (!activeDataset) {
    return (
      <div className="page factors-page">
        <NoDatasetState screen="factors" />
      </div>
    );
  }
  const current = TABS.find((t) => t.id === tab) ?? TABS[0];
  return (
    <div className="page factors-page" ref={scroller}>
      <p className="hint">{HINT}</p>
      {stale && !staleDismissed && (
        <Banner variant="warning" onDismiss={() => setDismissedFor(activeDataset ?? null)}>
          {STALE_MAPPINGS}
        </Banner>
      )}
      <TabBar tabs={TABS} selected={tab} onSelect={(id) => setTab(id as FactorsTabId)} prefix="factors" label="Analysis method" />
      <p className="tab-hint">
        {current.hint} <InfoTip label={`About ${current.label}`}>{current.info}</InfoTip>
      </p>
      <div role="tabpanel" aria-labelledby={`factors-tab-${tab}`}>
        <LibpackFeatureGate feature="advanced_stats" featureLabel="Factor Finder">
        {tab === "factors" && (
          <FactorsTab key={activeDataset} dataset={activeDataset} project={activeProject ?? null} initialTarget={initialTarget} onOpenSegments={() => setTab("segments")} />
        )}
        {tab === "segments" && <SegmentsTab key={activeDataset} dataset={activeDataset} project={activeProject ?? null} />}
        {tab === "regression" && <ModelTab key={activeDataset} dataset={activeDataset} />}
        </LibpackFeatureGate>
      </div>
    </div>
  );
}
