export interface Agreement {
  agreement_type: string | null;
  identifier: string | null;
  no_third_party_processing: boolean;
  no_cloud_storage: boolean;
  approved_personnel_only: boolean;
  require_aggregation: boolean;
  small_cell_threshold: number | null;
  weight_column: string | null;
  destruction_date: string | null;
  expiry_date: string | null;
  notes: string | null;
  carried_from_refresh?: boolean;
}

/** What the editor holds: texts as typed, the threshold as typed. */
export interface AgreementDraft {
  agreement_type: string;
  identifier: string;
  no_third_party_processing: boolean;
  no_cloud_storage: boolean;
  approved_personnel_only: boolean;
  require_aggregation: boolean;
  small_cell_threshold: string;
  weight_column: string;
  destruction_date: string;
  expiry_date: string;
  notes: string;
}

export const AGREEMENT_TYPES: { id: string; label: string }[] = [
  { id: "dua", label: "Data Use Agreement (DUA)" },
  { id: "irb", label: "IRB protocol" },
  { id: "sponsor", label: "Sponsor terms" },
  { id: "internal_policy", label: "Internal policy" },
  { id: "none", label: "No formal agreement" },
];

export function agreementTypeLabel(id: string | null): string {
  return AGREEMENT_TYPES.find((t) => t.id === id)?.label ?? "No formal agreement";
}

export function draftOf(a: Agreement | null): AgreementDraft {
  return {
    agreement_type: a?.agreement_type ?? "dua",
    identifier: a?.identifier ?? "",
    no_third_party_processing: a?.no_third_party_processing ?? false,
    no_cloud_storage: a?.no_cloud_storage ?? false,
    approved_personnel_only: a?.approved_personnel_only ?? false,
    require_aggregation: a?.require_aggregation ?? false,
    small_cell_threshold: a?.small_cell_threshold == null ? "" : String(a.small_cell_threshold),
    weight_column: a?.weight_column ?? "",
    destruction_date: a?.destruction_date ?? "",
    expiry_date: a?.expiry_date ?? "",
    notes: a?.notes ?? "",
  };
}

type Sent = Record<string, string | number | boolean | null>;

function wire(draft: AgreementDraft, key: keyof AgreementDraft): string | number | boolean | null {
  const v = draft[key];
  if (typeof v === "boolean") return v;
  if (key === "small_cell_threshold") {
    const t = v.trim();
    return t === "" ? null : Number(t);
  }
  return v.trim() === "" ? null : v;
}

/**
 * The fields the editor changed, in the form the backend stores (empty texts and an
 * empty threshold as null, the threshold as a number). A new agreement sends every
 * field that is set, and its type. Nothing changed gives an empty object.
 */
export function changedFields(saved: Agreement | null, draft: AgreementDraft): Sent {
  const before = draftOf(saved);
  const out: Sent = {};
  for (const key of Object.keys(draft) as (keyof AgreementDraft)[]) {
    const now = wire(draft, key);
    if (saved === null) {
      if (key === "agreement_type" || (now !== null && now !== false)) out[key] = now;
      continue;
    }
    if (now !== wire(before, key)) out[key] = now;
  }
  return out;
}

/** A threshold the editor may send: empty, or a whole number of 1 or more. */
export function thresholdProblem(text: string): string | null {
  const t = text.trim();
  if (t === "") return null;
  const n = Number(t);
  return Number.isInteger(n) && n >= 1 ? null : "Enter a whole number of 1 or more.";
}
