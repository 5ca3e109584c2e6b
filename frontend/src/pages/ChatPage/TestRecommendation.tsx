import { useNavigate } from "react-router";
import { isRecord, listOf } from "../../shared/api/checked";
import { typeGroup } from "../../shared/columns/dtypes";
import { ChooserCard, type PanelColumn } from "../../shared/testChooser/ChooserCard";

export interface TestRecommendationData {
  columns?: { name: string; dtype?: string | null }[];
  measurement_levels?: Record<string, { level?: string | null; source?: string | null }> | null;
  repeated_measures?: boolean | null;
  clustering_column?: string | null;
}

const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** An answer's test recommendation, each field checked as it is read; null when it is none. */
export function testRecommendationOf(value: unknown): TestRecommendationData | null {
  if (!isRecord(value)) return null;
  const levels = value.measurement_levels;
  return {
    columns: listOf(value.columns, isRecord).flatMap((c) => (typeof c.name === "string" ? [{ name: c.name, dtype: textOrNull(c.dtype) }] : [])),
    measurement_levels: isRecord(levels)
      ? Object.fromEntries(Object.entries(levels).flatMap(([name, l]) => (isRecord(l) ? [[name, { level: textOrNull(l.level), source: textOrNull(l.source) }]] : [])))
      : null,
    repeated_measures: typeof value.repeated_measures === "boolean" ? value.repeated_measures : null,
    clustering_column: textOrNull(value.clustering_column),
  };
}

/** The recommended columns as the chooser takes them: numeric by type, everything else categorical. */
export function chooserColumns(data: TestRecommendationData): PanelColumn[] {
  return (data.columns ?? [])
    .filter((c) => c && typeof c.name === "string")
    .map((c) => ({ name: c.name, display: c.name, kind: typeGroup(c.dtype) === "numeric" ? "numeric" : "categorical", unique: null, count: null }));
}

interface Props {
  data: TestRecommendationData;
  dataset: string | null | undefined;
  enabled: boolean;
}

/** The test chooser under an answer; running a test opens it on the Statistics page. */
export function TestRecommendation({ data, dataset, enabled }: Props) {
  const navigate = useNavigate();
  return (
    <div className="chat-test-recommendation">
      <fieldset disabled={!enabled} style={{ border: 0, padding: 0, margin: 0 }}>
        <ChooserCard
          columns={chooserColumns(data)}
          levels={data.measurement_levels ?? {}}
          repeated={!!data.repeated_measures}
          clustering={data.clustering_column ?? null}
          onRun={(testType, prefill) => navigate("/describe", { state: { tab: "tests", testType, prefill } })}
          onRecommend={() => undefined}
        />
      </fieldset>
      <p className="muted">For {dataset || "this dataset"}. Opens in Statistics.</p>
    </div>
  );
}
