import { api } from "../api";
import { scopeConditions, type SignalFinding } from "./signalText";

export const GROUP_SCOPE_NOTE = "This group was found by ORVEN's pattern search, which tried many groups and kept the ones that stood out. Treat results on it as exploratory.";

/** Whether a found group can be set as the dataset's filter at all. */
export const canScopeToGroup = (f: Pick<SignalFinding, "conditions">) => !!scopeConditions(f.conditions ?? []);

/**
 * Sets a found group as the dataset's filter, checking the filter keeps exactly the
 * group's rows; when it does not, the filter before is put back. Answers null once
 * the filter is set, else the text to show.
 */
export async function scopeToGroup(f: Pick<SignalFinding, "conditions" | "target" | "group_size">, dataset: string, datasetId: string): Promise<string | null> {
  const scoped = scopeConditions(f.conditions ?? []);
  if (!scoped) return "This group could not be reproduced exactly as a filter, so your filter was left as it was. Run Patterns again.";
  const path = { dataset };
  const withId = { path, query: { dataset_id: datasetId } };
  try {
    const before = await api.get("/scope/{dataset}", { params: withId });
    const reply = await api.put("/scope/{dataset}", {
      params: { path },
      body: { dataset_id: datasetId, conditions: scoped, note: GROUP_SCOPE_NOTE, target_column: f.target },
    });
    const n = reply?.n_with_target ?? reply?.n;
    if (n !== f.group_size) {
      if (before?.active) await api.put("/scope/{dataset}", { params: { path }, body: { dataset_id: datasetId, conditions: before.conditions ?? [], note: before.note ?? null } });
      else await api.delete("/scope/{dataset}", { params: withId });
      return "This group could not be reproduced exactly as a filter, so your filter was left as it was. Run Patterns again.";
    }
    return null;
  } catch {
    return "Could not set this group as your filter. Please try again.";
  }
}
