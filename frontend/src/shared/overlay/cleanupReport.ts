export interface CascadeFailure {
  dataset?: string;
  table: string;
  count?: number | null;
  name_unavailable?: boolean;
  /** "unverified" when the cleanup could not be checked because another dataset shares the name. */
  reason?: string;
}

export interface LinkedFailure {
  display_name?: string;
  dataset_id?: string | number;
  /** "unverified" when it is unknown whether linked datasets existed at all. */
  reason?: string;
}

export interface DeleteResult {
  linked_deletion_failures?: LinkedFailure[];
  cascade_failures?: CascadeFailure[];
}

export type Subject = "dataset" | "project";

function count(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

function entry(f: CascadeFailure): string {
  return `${f.dataset ?? "unknown"}: ${f.table}${f.name_unavailable ? " (name unavailable)" : ""}`;
}

function validCount(n: unknown): n is number {
  return typeof n === "number" && Number.isFinite(n) && n >= 1;
}

/** The count phrase of dashboards that could not be cleaned up. */
export function dashboardCountPhrase(n: unknown): string {
  if (!validCount(n)) return "Some dashboards";
  return n === 1 ? "1 dashboard" : `${n} dashboards`;
}

export function hasCleanupFailures(r: DeleteResult | null | undefined): boolean {
  return Boolean(r && ((r.linked_deletion_failures?.length ?? 0) > 0 || (r.cascade_failures?.length ?? 0) > 0));
}

/** The paragraphs of the report shown when a delete went through but its cleanup did not fully. */
export function cleanupReport(r: DeleteResult, subject: Subject): string[] {
  const out = [`The ${subject} is gone, but the cleanup did not fully complete.`];
  const cascade = r.cascade_failures ?? [];
  const dashboards = cascade.filter((f) => f.table === "dashboards");
  const rest = cascade.filter((f) => f.table !== "dashboards");
  const unverified = rest.filter((f) => f.reason === "unverified");
  const failed = rest.filter((f) => f.reason !== "unverified");
  if (failed.length > 0) {
    out.push(
      `${count(failed.length, "related record", "related records")} could not be removed (${failed.map(entry).join(", ")}). They are left behind but not visible anywhere in ORVEN.`,
    );
  }
  if (unverified.length > 0) {
    out.push(
      `Cleanup of ${count(unverified.length, "related record", "related records")} (${unverified.map(entry).join(", ")}) could not be verified because another dataset uses the same name.`,
    );
  }
  for (const d of dashboards) {
    if (!validCount(d.count)) {
      out.push(
        subject === "project"
          ? "Some dashboards of this project could not be removed. They are no longer shown in ORVEN."
          : "Some dashboards could not be fully cleaned up. Anything left from this dataset shows an error on its board, and you can remove it there.",
      );
    } else if (subject === "project") {
      out.push(
        `${dashboardCountPhrase(d.count)} could not be cleaned up and may still show panels from datasets in this project. Those panels show an error on their board, and you can remove them there.`,
      );
    } else {
      out.push(
        `${dashboardCountPhrase(d.count)} could not be cleaned up and still show panels from this ${subject}. Those panels appear on the board with an error; you can remove them there.`,
      );
    }
  }
  const linked = r.linked_deletion_failures ?? [];
  if (linked.some((l) => l.reason === "unverified")) {
    out.push(
      `Whether the ${subject} had any linked datasets could not be verified, so none were removed. If any exist, they are still visible in Datasets.`,
    );
  }
  const stuck = linked.filter((l) => l.reason !== "unverified");
  if (stuck.length > 0) {
    out.push(
      `${count(stuck.length, "linked dataset", "linked datasets")} could not be removed and still exist: ${stuck
        .map((l) => l.display_name ?? String(l.dataset_id ?? "unknown"))
        .join(", ")}.`,
    );
  }
  return out;
}

/** The warning after a rename whose dashboards kept the old name. */
export function renameDashboardsWarning(n: unknown): string {
  return `Renamed. ${dashboardCountPhrase(n)} could not be updated and still use the old name.`;
}

/** Typed confirmation: dashes of every kind count as "-", case and spacing are ignored. */
export function normalizeTypedName(text: string): string {
  return text
    .replace(/[\u2010-\u2015\u2212]/g, "-")
    .trim()
    .replace(/\s+/g, " ")
    .toLowerCase();
}

export function typedNameMatches(typed: string, name: string): boolean {
  return normalizeTypedName(typed) === normalizeTypedName(name) && normalizeTypedName(name) !== "";
}
