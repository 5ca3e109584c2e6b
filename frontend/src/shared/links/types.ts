/** A link between datasets of a project, as GET /projects/{id}/links lists it. */
export type LinkKind =
  | "join_1to1"
  | "join_1toN"
  | "codebook"
  | "stack"
  | "wave"
  | "subset"
  | "summary"
  | "duplicate"
  | "unlinkable"
  | (string & {});

export type LinkStatus = "proposed" | "confirmed" | "stale" | (string & {});

export type DatasetId = string | number;

export interface LinkFanout {
  linked_rows?: number | null;
  base_rows?: number | null;
  duplicate_key_count?: number | null;
  extra_rows?: number | null;
}

export type CodeMapping = Record<string, Array<[unknown, unknown]> | Record<string, unknown>>;

export interface LinkParams {
  key_cols_a?: string[] | null;
  key_cols_b?: string[] | null;
  join_type?: string | null;
  mapping?: CodeMapping | null;
  fanout?: LinkFanout | null;
  earlier_display_name?: string | null;
  later_display_name?: string | null;
  order_decided?: boolean | null;
  matched_only_after_normalising?: number | null;
  [key: string]: unknown;
}

export interface LinkRecord {
  id: DatasetId;
  kind: LinkKind;
  status: LinkStatus;
  tier?: string | null;
  dataset_id?: DatasetId | null;
  other_dataset_id?: DatasetId | null;
  members?: DatasetId[] | null;
  base_display_name?: string | null;
  other_display_name?: string | null;
  base_col?: string | null;
  other_col?: string | null;
  message?: string | null;
  containment?: number | null;
  footprint_bytes?: number | null;
  over_budget?: boolean | null;
  params?: LinkParams | null;
  /** The names of the stack's members, in the order of `members`. */
  member_display_names?: string[] | null;
  /** The dataset a confirmed join or stack built. */
  result_dataset_id?: DatasetId | null;
}

/** One label conflict a code list would cause. */
export interface LabelConflict {
  column: string;
  code: unknown;
  old_label: unknown;
  new_label: unknown;
}

/** A dataset as the map and the panel read it from GET /projects/{id}/datasets. */
export interface MapDataset {
  id: DatasetId;
  display_name: string;
  row_count?: number | null;
  enabled?: boolean | null;
  kind?: string | null;
  linked_from?: Array<{ id: DatasetId; display_name: string }> | null;
  hidden_note?: { key?: string | null; display_name?: string | null; dataset_id?: DatasetId | null } | null;
}

export const sameId = (a: DatasetId | null | undefined, b: DatasetId | null | undefined): boolean =>
  a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);
