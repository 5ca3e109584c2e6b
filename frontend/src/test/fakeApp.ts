import type { HealthData } from "../shared/backend/healthData";
import { FakeBackend, installFakeBackend, json, ok } from "./fakeBackend";

export const PROJECT = { id: "p1", name: "Field survey", dataset_count: 2 };

/** GET /legal/status once the current Terms are accepted (read at its top level). */
export const TERMS_ACCEPTED = {
  accepted: true,
  accepted_version: "2026-01",
  current_version: "2026-01",
  needs_reacceptance: false,
  existing_install: false,
};

/** GET /health's data when everything is well. */
export const HEALTHY: HealthData = {
  ollama_running: true,
  ollama_has_required_model: true,
  inference_backend: "ollama",
  db_integrity: true,
  migration_ok: true,
  migration_ahead: false,
  external_access_lockdown: { enabled: true, armed: true, error: null, checked_at: null },
};

/** A backend that is up, Terms accepted, past its first run, with one project of two datasets. */
export function installHealthyBackend(): FakeBackend {
  const backend = installFakeBackend();
  backend
    .on("GET", "/health", ok({ version: "0.2.14", ollama_running: true }))
    .on("GET", "/legal/status", json({ success: true, data: TERMS_ACCEPTED, ...TERMS_ACCEPTED }))
    .on("GET", "/system/first-run", ok({ first_run: false }))
    .on("GET", "/projects", ok([PROJECT]))
    .on("GET", "/projects/p1/datasets", ok([
      { id: 1, display_name: "survey_2024", enabled: true, ingested_at: "2024-05-01T10:00:00Z", file_id: "f1" },
      { id: 2, display_name: "survey_2023", enabled: true, ingested_at: "2023-05-01T10:00:00Z", file_id: null },
    ]))
    .on("GET", "/projects/p1/files", ok([{ id: "f1", dataset_ids: [1] }]))
    .on("POST", "/projects/p1/files/check", ok())
    .on("POST", "/projects/p1/last-screen", ok())
    .on("GET", "/projects/p1/last-screen", ok({ path: "/describe" }))
    .on("POST", "/projects/switch", ok())
    .on("GET", "/settings/offline", ok({ enabled: false }))
    .on("GET", "/settings/telemetry", ok({ enabled: false, consent_at: "2026-01-02T09:00:00Z", consent_stale: false }))
    .on("GET", "/settings/templates", ok({ enabled: false }))
    .on("GET", "/hardware", ok({ tier: "cpu", ram_gb: 16 }))
    .on("GET", "/hardware/gpu-status", ok({ reachable: true, loaded: false }));
  return backend;
}
