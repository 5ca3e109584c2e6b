import { useCallback, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useApiQuery } from "../../shared/api";
import { Banner } from "../../shared/components/Banner";
import { SecondaryButton } from "../../shared/components/Buttons";
import { NoDatasetState } from "../../shared/components/NoDatasetState";
import { TabBar } from "../../shared/components/TabBar";
import { useScrollRestore } from "../../shared/hooks/useScrollRestore";
import type { PageProps } from "../../shared/project/pageProps";
import { LibpackFeatureGate } from "../../shared/setup/LibpackFeatureGate";
import { readSession, writeSession } from "./session";
import { ModelsTab } from "./ModelsTab";
import { anomalyBannerKey, outcomeKey, type DeepRun } from "./predictRules";
import { writeStored } from "../../shared/storage";
import { DeepReport } from "./Reports";
import { ForecastTab } from "./forecast/ForecastTab";
import { TrainTab, type WatchRequest } from "./TrainTab";
import { useDatasetId } from "./useDatasetId";
import { searchAgain, type AgainKind } from "./deepAgain";
import "./sandbox.css";

type TabId = "predict" | "forecast" | "models";
const TABS = [
  { id: "predict", label: "Train" },
  { id: "forecast", label: "Forecast" },
  { id: "models", label: "My models" },
];

/** The tab the navigation state asks for (`train`, `automl` and `deep` mean predict). */
export function tabOf(state: unknown): TabId {
  const tab = (state && typeof state === "object" ? (state as { tab?: string }).tab : undefined) ?? "";
  if (tab === "models" || tab === "forecast") return tab;
  return "predict";
}

export default function SandboxPage({ activeDataset, activeProject }: Partial<PageProps>) {
  const location = useLocation();
  const navigate = useNavigate();
  const first = useRef(location.state as { tab?: string; modelPath?: string } | null);
  const [tab, setTab] = useState<TabId>(tabOf(first.current));
  const [staleDismissed, setStaleDismissed] = useState(false);
  const [viewing, setViewing] = useState<DeepRun | null>(null);
  const [savedVersion, setSavedVersion] = useState(0);
  const [watch, setWatch] = useState<WatchRequest | null>(null);
  const [againError, setAgainError] = useState<string | null>(null);
  const datasetId = useDatasetId(activeDataset ?? null, activeProject ?? null);
  const clearWatch = useCallback(() => setWatch(null), []);
  const onSaved = useCallback(() => setSavedVersion((v) => v + 1), []);
  const scroller = useRef<HTMLDivElement>(null);
  useScrollRestore(scroller, `sandbox:${activeDataset ?? ""}:${tab}`);

  // The dataset's recoded columns and label audit, for the banners; an unreadable one shows none.
  const on = !!activeDataset;
  const query = { dataset_name: activeDataset ?? undefined };
  const encodingStatus = useApiQuery("/encodings/status", { params: { query }, enabled: on }).data;
  const stale = on ? Number(encodingStatus?.stale ?? 0) : 0;
  const encodings = useApiQuery("/encodings", { params: { query }, enabled: on }).data;
  const list = on && Array.isArray(encodings) ? encodings : [];
  const mappings = { total: list.length, stale: list.filter((e) => e.is_stale).length };
  const audit = useApiQuery("/janitor/label-audit/status", { params: { query: { ...query, dataset_id: datasetId ?? undefined } }, enabled: on }).data;
  const [labelsDismissed, setLabelsDismissed] = useState<string | null>(null);
  const active = audit?.active;
  const labelIssues = !on || labelsDismissed === activeDataset ? 0 : Array.isArray(active) ? active.length : Number(active ?? 0);

  // a re-fit or re-search started from My models is watched on the Train tab
  const again = async (kind: AgainKind, run: DeepRun) => {
    if (!activeDataset) return;
    setAgainError(null);
    const reply = await searchAgain(kind, { dataset_name: activeDataset, dataset_id: datasetId, target_column: run.target_column });
    if ("error" in reply) {
      setAgainError(reply.error);
      return;
    }
    setViewing(null);
    setWatch({ runId: reply.runId, notice: reply.notice });
    setTab("predict");
  };

  if (!activeDataset) return <NoDatasetState screen="sandbox" />;
  const showLabels = labelIssues > 0 && readSession(anomalyBannerKey(activeDataset)) !== "1";

  return (
    <div className="predict-page" ref={scroller}>
      <h1>Predict</h1>
      {stale > 0 && !staleDismissed && (
        <Banner variant="info" onDismiss={() => setStaleDismissed(true)}>
          Some category mappings were recently updated. Results may not reflect latest assignments. Reprocessing is queued.
        </Banner>
      )}
      {showLabels && (
        <Banner
          variant="warning"
          action={<SecondaryButton onClick={() => navigate("/janitor", { state: { tab: "anomaly" } })}>View in Clean →</SecondaryButton>}
          onDismiss={() => {
            writeSession(anomalyBannerKey(activeDataset), "1");
            setLabelsDismissed(activeDataset ?? null);
          }}
        >
          {labelIssues} potential label error{labelIssues === 1 ? "" : "s"} detected in your data. Label errors can reduce model accuracy.
        </Banner>
      )}
      <TabBar tabs={TABS} selected={tab} onSelect={(id) => setTab(id as TabId)} prefix="predict" label="Predict" />
      {tab === "predict" && mappings.total > 0 && (
        <p className="predict-muted">
          {mappings.total} category mappings have {mappings.stale > 0 ? "Some were recently updated, so results may not reflect them yet." : "They are used as they are."}{" "}
          <button onClick={() => navigate("/schema?view=encodings")}>Review them</button>
        </p>
      )}
      {tab === "predict" && (
        <LibpackFeatureGate feature="predict" featureLabel="Predict">
          <TrainTab key={`${activeProject ?? ""}:${activeDataset}`} dataset={activeDataset} project={activeProject ?? null} onSaved={onSaved} watch={watch} onWatched={clearWatch} />
        </LibpackFeatureGate>
      )}
      {tab === "forecast" && (
        <LibpackFeatureGate feature="forecasting" featureLabel="Forecast">
          <ForecastTab key={`${activeProject ?? ""}:${activeDataset}`} dataset={activeDataset} />
        </LibpackFeatureGate>
      )}
      {tab === "models" && (
        <LibpackFeatureGate feature="train" featureLabel="My models">
          {viewing ? (
            <div>
              <SecondaryButton onClick={() => setViewing(null)}>← All models</SecondaryButton>
              {againError && <Banner variant="danger">{againError}</Banner>}
              <DeepReport
                run={viewing}
                dataset={activeDataset}
                onRefit={() => void again("refit", viewing)}
                onResearch={() => void again("challenger", viewing)}
                onNew={() => setTab("predict")}
              />
            </div>
          ) : (
            <ModelsTab
              key={`${activeDataset}:${savedVersion}`}
              dataset={activeDataset}
              onViewRun={setViewing}
              preselect={first.current?.modelPath ?? null}
              project={activeProject ?? null}
              onRetrain={(target) => {
                writeStored(outcomeKey(activeDataset), target);
                setTab("predict");
              }}
            />
          )}
        </LibpackFeatureGate>
      )}
    </div>
  );
}
