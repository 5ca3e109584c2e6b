import { api } from "../../../shared/api/api";
import { sleep, withTimeout } from "../../../shared/api/timeout";

/** The name the backend stores a column under: NFKC, lower case, non-word runs to "_", trimmed of "_". */
export function normalisedColumnName(name: string): string {
  return name
    .normalize("NFKC")
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, "_")
    .replace(/^_+|_+$/g, "");
}

/** True when every sent column is stored with its role, under its own or its normalised name (with a "_<n>" de-duplication suffix). */
export function rolesConfirmed(sent: Record<string, string>, stored: Array<{ column_name: string; classification?: string | null }>): boolean {
  const byName = new Map(stored.map((c) => [c.column_name, c.classification ?? null]));
  return Object.entries(sent).every(([column, role]) => {
    if (byName.get(column) === role) return true;
    const norm = normalisedColumnName(column);
    if (!norm) return false;
    const suffixed = new RegExp(`^${norm.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}_\\d+$`, "u");
    return stored.some((c) => c.classification === role && (c.column_name === norm || suffixed.test(c.column_name)));
  });
}

async function timed<T>(ms: number, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const { signal, cleanup } = withTimeout(ms);
  try {
    return await work(signal);
  } finally {
    cleanup();
  }
}

/**
 * Saves the roles of a fresh import. When the save itself failed the stored
 * roles are read back (the backend may have applied it anyway); false when
 * neither confirms every role.
 */
export async function saveRoles(
  target: { datasetName: string; datasetId?: string | number; projectId: string | null },
  roles: Record<string, string>,
  { verifyGapMs = 2_000 }: { verifyGapMs?: number } = {},
): Promise<boolean> {
  if (Object.keys(roles).length === 0) return true;
  try {
    await timed(10_000, (signal) =>
      api.post("/janitor/columns/batch", { body: { dataset_name: target.datasetName, project_id: target.projectId, classifications: roles }, signal }),
    );
    return true;
  } catch {
    /* read back below */
  }
  const query = {
    dataset_name: target.datasetName,
    project_id: target.projectId || undefined,
    dataset_id: target.datasetId === undefined ? undefined : String(target.datasetId),
  };
  for (let attempt = 0; attempt < 2; attempt++) {
    if (attempt > 0) await sleep(verifyGapMs);
    try {
      const reply = await timed(3_000, (signal) => api.get("/janitor/columns", { params: { query }, signal }));
      if (rolesConfirmed(roles, reply.columns)) return true;
    } catch {
      /* try again */
    }
  }
  return false;
}
