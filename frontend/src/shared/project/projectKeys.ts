export const ACTIVE_PROJECT_KEY = "orven-active-project";
export const ACTIVE_PROJECT_NAME_KEY = "orven-active-project-name";
export const lastDatasetKey = (projectId: string) => `orven-last-dataset-${projectId}`;
export const activeDatasetsKey = (projectId: string) => `orven-active-datasets-${projectId}`;

export interface ProjectRecord {
  id: string;
  name: string;
  goal?: string | null;
  archived?: boolean;
  dataset_count?: number;
  hidden_dataset_count?: number;
  total_size_bytes?: number;
  insight_count?: number;
  updated_at?: string;
}

export interface DatasetRecord {
  id: string | number;
  display_name: string;
  enabled?: boolean;
  ingested_at?: string | null;
  file_id?: string | number | null;
  col_count?: number;
  chat_disabled?: boolean;
}

export interface FileRecord {
  id: string | number;
  dataset_ids?: Array<string | number>;
}
