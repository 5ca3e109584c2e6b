/** The fields of GET /health that the frame reads, with their defaults applied. */
export interface HealthData {
  version?: string;
  ollama_running: boolean;
  ollama_starting?: boolean;
  ollama_has_required_model: boolean;
  ollama_model?: string | null;
  inference_backend: string;
  db_integrity: boolean;
  wal_stalled?: { wal_bytes?: number | null; consecutive_failures?: number } | boolean | null;
  wal_set_aside?: unknown;
  migration_ok: boolean;
  migration_failed_step?: string | null;
  migration_error?: string | null;
  migration_ahead: boolean;
  external_access_lockdown: { enabled: boolean; armed: boolean; error: string | null; checked_at: string | null };
  wal_constant_collision?: unknown;
  schema?: { busy?: boolean; missing_core_tables?: string[] };
  ollama_supervisor?: unknown;
  ollama_gpu_correction?: { action?: string; message?: string } | null;
  save_pending?: { last_confirmed_at: string | null } | null;
  [key: string]: unknown;
}

const OBJECT_FIELDS = [
  "external_access_lockdown",
  "wal_set_aside",
  "wal_constant_collision",
  "schema",
  "ollama_supervisor",
  "ollama_gpu_correction",
] as const;

function comparable(key: string, value: unknown): string {
  if (key === "external_access_lockdown" && value && typeof value === "object") {
    const { checked_at: _ignored, ...rest } = value as Record<string, unknown>;
    void _ignored;
    return JSON.stringify(rest);
  }
  return JSON.stringify(value ?? null);
}

/**
 * Applies one health reply. Object fields keep their identity while their
 * content is unchanged, so readers do not re-render for identical replies.
 */
export function mergeHealth(prev: HealthData | null, raw: Record<string, unknown>): HealthData {
  const next: HealthData = {
    ...raw,
    ollama_running: raw.ollama_running === undefined ? true : Boolean(raw.ollama_running),
    ollama_has_required_model: raw.ollama_has_required_model === undefined ? true : Boolean(raw.ollama_has_required_model),
    inference_backend: typeof raw.inference_backend === "string" ? raw.inference_backend : "ollama",
    db_integrity: raw.db_integrity === undefined ? true : Boolean(raw.db_integrity),
    migration_ok: raw.migration_ok === undefined ? true : Boolean(raw.migration_ok),
    migration_ahead: Boolean(raw.migration_ahead),
    external_access_lockdown: (raw.external_access_lockdown as HealthData["external_access_lockdown"]) ?? {
      enabled: true,
      armed: true,
      error: null,
      checked_at: null,
    },
  };
  if (prev) {
    for (const key of OBJECT_FIELDS) {
      if (comparable(key, prev[key]) === comparable(key, next[key])) {
        (next as Record<string, unknown>)[key] = prev[key];
      }
    }
  }
  return next;
}
