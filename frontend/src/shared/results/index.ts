export type { ResultTable, ResultsEntry, DatasetState, ResultsStatus } from "./resultsTypes";
export { ResultsDocumentStore, entryExportFields, type ResultsSnapshot, type EntryExportFields } from "./resultsDocumentStore";
export { resultsDocument, useResultsDocument } from "./useResultsDocument";
export { ResultsAddButtons, ResultToDashboardButton, ResultsDatasetContext, keepResult } from "./ResultsAddButtons";
export { AddToDashboardModal, type DashboardChoice } from "./AddToDashboardModal";
export { useAddChartToDashboard } from "./useAddChartToDashboard";
export {
  saveChartToDashboard,
  resultPanel,
  chartRequest,
  rememberBoard,
  rememberedBoard,
  lastBoardKey,
  startHandover,
  readHandover,
  endHandover,
  HANDOVER_KEY,
  type ChartConfig,
  type EditTarget,
  type Handover,
  type BoardSummary,
  type Board,
} from "./dashboardRequests";
export { FullReportExportButton } from "./FullReportExportButton";
export { useFullReportExport } from "./useFullReportExport";
export { degradedText, reportTables, reportFileName, type ReportFormat } from "./fullReport";
export { RangeControl, applyBound, rangeStep, type RangeValue } from "./RangeControl";
