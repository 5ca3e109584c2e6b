// What has happened since the user's last visit, across projects, as the
// backend's /activity/digest answers it: read by the title bar's bell and the
// projects page's activity panel.

export interface DigestItem {
  kind: string;
  at: string;
  project_id?: string | null;
  project_name?: string | null;
  route?: string | null;
  dataset_name?: string | null;
  dataset_display?: string | null;
  detail?: string | null;
  repeats?: number | null;
  from_score?: number | null;
  to_score?: number | null;
  within_noise?: boolean | null;
  metric?: string | null;
  target_column?: string | null;
}

export interface Digest {
  has_baseline: boolean;
  ack_now: boolean;
  is_empty: boolean;
  generated_at: string;
  insights_withheld: number;
  items: DigestItem[];
}
