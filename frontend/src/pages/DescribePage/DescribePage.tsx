import { ChevronDown, ChevronRight, RefreshCw, Download } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useApiQuery, type ReplyOf } from "../../shared/api";
import { downloadRowsCsv } from "../../shared/charts/downloads";
import { SurveyWeightControl, WEIGHT_DECLARED_EVENT } from "../../shared/columns/SurveyWeightControl";
import { SecondaryButton } from "../../shared/components/Buttons";
import { NoDatasetState } from "../../shared/components/NoDatasetState";
import { TabBar } from "../../shared/components/TabBar";
import { InfoTip } from "../../shared/hints/InfoTip";
import { useScrollRestore } from "../../shared/hooks/useScrollRestore";
import { ScopeChip } from "../../shared/scope/ScopeChip";
import type { PageProps } from "../../shared/project/pageProps";
import { ResultsDatasetContext } from "../../shared/results";
import { readStored, writeStored } from "../../shared/storage";
import { describeCsvName, describeCsvRows } from "./describeCsv";
import { labelOrValue, useValueLabels } from "../../shared/format/valueLabels";
import { groupKey, shownColumns, labelOf, withValueLabels, type DescribeReply } from "./describeModel";
import { countText, looksLikeTrialArm, missingCodesNotice } from "./describeTexts";
import { SummaryTab } from "./SummaryTab";
import { TestsTab } from "./tests/TestsTab";
import { rememberTest } from "./tests/statsSession";
import { AnalysisLogTab } from "./tabs/AnalysisLogTab";
import { DisaggregateTab } from "./tabs/DisaggregateTab";
import { ResultsTab } from "./tabs/ResultsTab";
import { QuestionBlocksTab } from "./tabs/QuestionBlocksTab";
import "./describe.css";
import { isNumericType } from "../../shared/columns/dtypes";
import { initialChoice, type TabId, type TestRequest } from "./navState";

const TABS: Array<{ id: TabId; label: string }> = [
  { id: "summary", label: "Summary" },
  { id: "tests", label: "Statistical Tests" },
  { id: "blocks", label: "Question blocks" },
  { id: "disaggregate", label: "Disaggregate" },
  { id: "results", label: "Results" },
  { id: "log", label: "Analysis log" },
];
const TRIAL_SEEN_KEY = "orven-seen:trial-starter";

type GroupColumn = ReplyOf<"get", "/factors/group-columns">["eligible"][number];
const NO_GROUPS: GroupColumn[] = [];

export default function DescribePage({ activeDataset, activeProject }: Partial<PageProps>) {
  const location = useLocation();
  const navigate = useNavigate();
  const first = useRef(initialChoice(location.state));
  const [tab, setTab] = useState<TabId>(first.current.tab);
  const [test, setTest] = useState<TestRequest | null>(first.current.test);
  const [table1, setTable1] = useState(false);
  const [split, setSplit] = useState("");
  const [compare, setCompare] = useState(false);
  const [reply, setReply] = useState<DescribeReply | null>(null);
  const [testsMount, setTestsMount] = useState(0);
  const [trialOpen, setTrialOpen] = useState(() => first.current.trial && readStored(TRIAL_SEEN_KEY) !== "1");
  const previous = useRef(activeDataset);
  const scroller = useRef<HTMLDivElement>(null);
  useScrollRestore(scroller, `describe:${activeDataset ?? ""}`);

  // A new dataset starts over on Summary.
  useEffect(() => {
    if (previous.current === activeDataset) return;
    previous.current = activeDataset;
    setSplit("");
    setCompare(false);
    setReply(null);
    setTab("summary");
    setTable1(false);
  }, [activeDataset]);

  useEffect(() => {
    if (first.current.trial) writeStored(TRIAL_SEEN_KEY, "1");
  }, []);

  const datasets = useApiQuery("/projects/{project_id}/datasets", {
    params: { path: { project_id: activeProject ?? "" } },
    enabled: !!activeProject && !!activeDataset,
  });
  // Without the id the page still works by name; only the weight control waits for it.
  const datasetId = (activeProject && activeDataset && datasets.data?.find((d) => d.display_name === activeDataset)?.id) || null;

  const grouping = useApiQuery("/factors/group-columns", {
    params: { query: { dataset_name: activeDataset ?? undefined, include_calculated: true } },
    enabled: !!activeDataset,
  });
  // The split-by list is an extra: without it the menu is hidden.
  const groupColumns: GroupColumn[] = (activeDataset && grouping.data?.eligible) || NO_GROUPS;

  const described = useApiQuery("/describe", {
    params: {
      query: {
        dataset_name: activeDataset ?? undefined,
        dataset_id: datasetId ?? undefined,
        split_by: split || undefined,
        compare: split && compare ? true : undefined,
      },
    },
    enabled: !!activeDataset,
  });
  // The last table stays on screen while the next one is read.
  const read = described.data;
  useEffect(() => {
    if (read) setReply(read);
  }, [read]);
  const loading = described.loading;
  const error = described.error ? described.error.message || "Could not load this table." : null;

  const reloadGroups = grouping.reload;
  const reloadTable = described.reload;
  const reload = useCallback(() => {
    reloadGroups();
    reloadTable();
  }, [reloadGroups, reloadTable]);

  // A weight chosen here or in another control reloads the figures.
  useEffect(() => {
    window.addEventListener(WEIGHT_DECLARED_EVENT, reloadTable);
    return () => window.removeEventListener(WEIGHT_DECLARED_EVENT, reloadTable);
  }, [reloadTable]);

  const labels = useValueLabels(activeDataset);
  const shown = useMemo(() => {
    if (!reply) return { columns: [], helpers: 0 };
    const found = shownColumns(reply);
    return { ...found, columns: found.columns.map((c) => withValueLabels(c, labels[c.name])) };
  }, [reply, labels]);
  const splitLabels = reply?.split_by ? labels[reply.split_by] : undefined;
  const groupName = useMemo(
    () => (splitLabels ? (v: unknown) => (v === null || v === undefined ? "" : labelOrValue(v, splitLabels)) : groupKey),
    [splitLabels],
  );
  const notice = missingCodesNotice(shown.columns);
  const trialLikely = first.current.trial || shown.columns.some((c) => looksLikeTrialArm(c.name));
  const weightCandidates = shown.columns.filter((c) => c.summarised_as === "numeric" || isNumericType(c.dtype)).map((c) => c.name);
  const weightLikely = Boolean(reply?.weighting?.weight_column) || weightCandidates.some((n) => /(^|_)(weight|wgt|wt|pweight|sampling_weight)s?($|_)/i.test(n));

  if (!activeDataset) {
    return (
      <div className="page describe-page">
        <p className="empty-lead">Upload a dataset to see its descriptive statistics.</p>
        <NoDatasetState screen="describe" />
      </div>
    );
  }

  const exportCsv = () => {
    if (!reply) return;
    void downloadRowsCsv(describeCsvRows(reply, shown.columns, groupName), describeCsvName(activeDataset, reply.split_by));
  };
  // The tests tab reads its test when it mounts: remember the test and mount it afresh.
  const openTest = (testType: string) => {
    rememberTest(activeDataset, testType);
    setTest({ testType });
    setTestsMount((n) => n + 1);
    setTab("tests");
  };

  return (
    <ResultsDatasetContext.Provider value={{ datasetName: activeDataset, datasetId }}>
      <div className="page describe-page" ref={scroller}>
        <h1 className="sr-only">Statistics</h1>
        <header className="describe-header">
          <div className="describe-header-left">
            <TabBar tabs={TABS} selected={tab} onSelect={(t) => setTab(t as TabId)} prefix="describe" label="Statistics views" />
            <InfoTip label="About variables">A variable is one column of your data: one thing measured about every participant.</InfoTip>
            {/* A new row filter changes every figure on the page: reload them. */}
            <ScopeChip dataset={activeDataset} datasetId={datasetId} place="screen" onChange={() => reload()} />
          </div>
          {tab === "summary" && (
            <div className="describe-header-right">
              <span className="count-text">{reply ? countText(reply.row_count, shown.columns.length, shown.helpers) : 'Per-variable summary: your "Table 1"'}</span>
              {weightLikely && datasetId && (
                <SurveyWeightControl datasetId={datasetId} candidates={weightCandidates} compact />
              )}
              {groupColumns.length > 0 && (
                <label className="split-by">
                  Split by{" "}
                  <InfoTip label="About Split by">
                    Shows this breakdown once per group you pick, plus an overall column and counts. No test runs unless you turn on Add a comparison.
                  </InfoTip>{" "}
                  <select
                    aria-label="Split by"
                    value={split}
                    onChange={(e) => {
                      setSplit(e.target.value);
                      if (!e.target.value) setCompare(false);
                    }}
                  >
                    <option value="">None</option>
                    {groupColumns.map((g) => (
                      <option key={g.name} value={g.name}>
                        {labelOf(g).slice(0, 60)} ({g.n_groups} groups)
                      </option>
                    ))}
                  </select>
                </label>
              )}
              {split && (
                <label className="compare-toggle">
                  <input type="checkbox" aria-label="Add a comparison" checked={compare} onChange={(e) => setCompare(e.target.checked)} /> Add a comparison{" "}
                  <InfoTip label="About Add a comparison">
                    Adds a test and effect size per row, matched to its data type. The p-value is adjusted for many comparisons; trust the effect size.
                  </InfoTip>
                </label>
              )}
              <SecondaryButton size="sm" onClick={() => setTable1((v) => !v)}>
                {table1 ? "Show data grid" : "Table 1 view"}
              </SecondaryButton>
              <SecondaryButton size="sm" onClick={() => reload()}>
                <RefreshCw size={14} aria-hidden /> Refresh
              </SecondaryButton>
              <SecondaryButton size="sm" disabled={!reply || shown.columns.length === 0} onClick={exportCsv}>
                <Download size={14} aria-hidden /> Export CSV
              </SecondaryButton>
            </div>
          )}
        </header>
        {notice && (
          <div className="notice warning missing-codes-notice">
            <span>{notice.text}</span>{" "}
            <SecondaryButton size="sm" onClick={() => navigate("/janitor", { state: { tab: "clean", column: notice.column } })}>
              {notice.action}
            </SecondaryButton>
          </div>
        )}
        {(tab === "summary" || tab === "tests") && trialLikely && (
          <section className="trial-starter">
            <button type="button" className="trial-toggle" aria-expanded={trialOpen} onClick={() => setTrialOpen((v) => !v)}>
              {trialOpen ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />} Trial / intervention study
            </button>
            <span className="muted"> Analysing a randomised trial? Start here.</span>
            {trialOpen && (
              <ol>
                <li>
                  <strong>Check the groups look alike at the start</strong>
                  <p>Open the Table 1 view, then pick your treatment column in the split by menu to see each baseline column side by side.</p>
                  <SecondaryButton
                    size="sm"
                    onClick={() => {
                      setTab("summary");
                      setTable1(true);
                    }}
                  >
                    Open Table 1 view
                  </SecondaryButton>
                </li>
                <li>
                  <strong>Check who dropped out, in each group</strong>
                  <p>Attrition and baseline equivalence: drop-out by group, and whether the groups that stayed still match.</p>
                  <SecondaryButton size="sm" onClick={() => openTest("wwc_check")}>
                    Open attrition check
                  </SecondaryButton>
                </li>
                <li>
                  <strong>Estimate the effect, adjusting for covariates</strong>
                  <p>Regression with diagnostics. Choose cluster-robust standard errors if people share a classroom or site.</p>
                  <SecondaryButton size="sm" onClick={() => openTest("regression")}>
                    Open regression
                  </SecondaryButton>
                </li>
                <li>
                  <strong>Allow for people grouped in classrooms or sites</strong>
                  <p>The mixed model keeps p-values honest when rows are not independent.</p>
                  <SecondaryButton size="sm" onClick={() => openTest("mixed")}>
                    Open mixed model
                  </SecondaryButton>
                </li>
              </ol>
            )}
          </section>
        )}
        <div role="tabpanel" aria-labelledby={`describe-tab-${tab}`} className="describe-body">
          {tab === "summary" ? (
            <SummaryTab
              dataset={activeDataset}
              datasetId={datasetId}
              reply={reply}
              columns={shown.columns}
              loading={loading}
              error={error}
              table1={table1}
              compare={Boolean(split && compare)}
              groupName={groupName}
            />
          ) : tab === "tests" && activeDataset ? (
            <TestsTab
              key={`${activeDataset}:${testsMount}`}
              dataset={activeDataset}
              datasetId={datasetId}
              columns={reply?.columns ?? []}
              initialTest={test?.testType ?? null}
              initialPrefill={test?.prefill ?? null}
              onColumnsChanged={() => reload()}
            />
          ) : tab === "blocks" && activeDataset ? (
            <QuestionBlocksTab dataset={activeDataset} datasetId={datasetId} />
          ) : tab === "results" && activeDataset ? (
            <ResultsTab dataset={activeDataset} />
          ) : tab === "log" ? (
            <AnalysisLogTab datasetId={datasetId} />
          ) : tab === "disaggregate" && activeDataset ? (
            <DisaggregateTab dataset={activeDataset} datasetId={datasetId} />
          ) : (
            <div className="tab-frame" data-tab={tab} data-test={tab === "tests" ? (test?.testType ?? "") : undefined} />
          )}
        </div>
      </div>
    </ResultsDatasetContext.Provider>
  );
}
