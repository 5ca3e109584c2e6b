import type { ReplyOf } from "../../../shared/api";

/** One study design the backend detected in a dataset. */
export type Detection = NonNullable<ReplyOf<"get", "/design/detect">>["detections"][number];

const LABELS: Record<string, string> = {
  repeated_measures: "Repeated measures",
  clustering: "Clustering",
  grouped_ambiguous: "Grouped structure (ambiguous)",
  paired: "Paired (pre/post)",
};

export function designLabel(design: string): string {
  return LABELS[design] ?? design;
}

export function designEvidence(d: Detection): string {
  const e = d.evidence;
  if (e.kind === "paired") return `'${e.pre}' + '${e.post}': stem match ${e.stem_match}%`;
  if (e.kind === "columns") return `${(e.columns ?? []).join(", ")} (${e.occasions} occasions, '${e.prefix}' index)`;
  return `'${e.column}' · ${e.repeats}x repeats/unit avg · ${e.groups} groups · varies with '${e.companion}'`;
}

export function retentionLines(d: Detection): string[] {
  if (!d.retention || d.retention.length === 0) return [];
  if (d.everyone_retained) return ["Everyone measured at the first wave is present at every later wave. No one dropped out."];
  return d.retention.map((r) => `Wave ${r.wave}: ${r.n} people (${r.percent}% still present)`);
}
