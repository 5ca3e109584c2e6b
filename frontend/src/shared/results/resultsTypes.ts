/** A result table as the pages hand it over to be kept. */
export interface ResultTable {
  title: string;
  citation: string;
  columns: string[];
  rows: Array<Array<string | number | boolean | null>>;
  note: string;
}

/** What the dataset looked like when the result was kept. */
export interface DatasetState {
  step?: string;
  rows?: number;
  settingsOnly?: boolean;
  opId?: string | number;
  datasetId?: string;
}

export interface ResultsEntry {
  id: number;
  table: ResultTable;
  addedAt: number;
  datasetName: string;
  datasetState?: DatasetState;
}

export interface ResultsDocument {
  entries: ResultsEntry[];
  version: number;
}

export type ResultsStatus = "ok" | "failed";
