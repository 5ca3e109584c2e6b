import { apiFetch } from "../../shared/api";
import { shellCommands, type UpdateInfo } from "../../shared/shell/commands";

export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;
export const UPDATE_SERVER_HOST = "updates.orven.app";

async function termsAccepted(): Promise<boolean> {
  try {
    const res = await apiFetch("/legal/status");
    if (!res.ok) return false;
    const body = (await res.json()) as { accepted_version?: unknown; data?: { accepted_version?: unknown } };
    const v = body.accepted_version ?? body.data?.accepted_version;
    return typeof v === "string" && v !== "";
  } catch {
    return false;
  }
}

async function offlineMode(): Promise<boolean> {
  try {
    const res = await apiFetch("/settings/offline");
    if (!res.ok) return false;
    const body = (await res.json()) as { data?: { enabled?: unknown } };
    return body.data?.enabled === true;
  } catch {
    return false;
  }
}

/** Bookkeeping of a check the user did not start: a lost record changes nothing they see. */
function record(path: string, body: unknown): void {
  void apiFetch(path, { method: "POST", body: JSON.stringify(body) }).catch(() => {});
}

export type CheckOutcome = { ran: false } | { ran: true; outcome: "ok"; update: UpdateInfo | null } | { ran: true; outcome: "failed" };

/**
 * Asks the shell for an update, but only after the Terms were accepted and
 * while offline mode is off; nothing is called or recorded otherwise.
 */
export async function runUpdateCheck(): Promise<CheckOutcome> {
  const [accepted, offline] = await Promise.all([termsAccepted(), offlineMode()]);
  if (!accepted || offline) return { ran: false };
  let result: CheckOutcome;
  try {
    const update = await shellCommands.checkForUpdate();
    result = { ran: true, outcome: "ok", update: update ?? null };
  } catch {
    result = { ran: true, outcome: "failed" };
  }
  record("/egress/record", { destination: UPDATE_SERVER_HOST, outcome: result.outcome });
  record("/settings/update-check", { outcome: result.outcome });
  return result;
}
