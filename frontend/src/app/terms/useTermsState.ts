import { useCallback, useEffect, useRef, useState } from "react";
import { api, asApiError, ENGINE_UNREACHABLE_TEXT, TERMS_REQUIRED_EVENT } from "../../shared/api";

export const TERMS_CHECK_TIMEOUT_MS = 15_000;
export const SAVE_FAILED_TEXT = "ORVEN could not save your answer. Please try again.";

/** GET /legal/status, read at its top level. */
export interface TermsStatus {
  accepted: boolean;
  accepted_version: string | null;
  current_version: string;
  needs_reacceptance: boolean;
  existing_install: boolean;
}

export type TermsPhase = "checking" | "ready" | "error";

export interface TermsFacts {
  phase: TermsPhase;
  status: TermsStatus | null;
  saving: boolean;
  saveError: string | null;
  /** The user chose to look at their data read-only in this page session. */
  deferred: boolean;
}

export interface TermsState extends Omit<TermsFacts, "deferred"> {
  resolved: boolean;
  passed: boolean;
  canDefer: boolean;
  readOnly: boolean;
  accept: () => Promise<void>;
  retry: () => void;
  defer: () => void;
  undefer: () => void;
}

/** What follows from the facts: whether the Terms are passed, and whether the user may look read-only. */
export function deriveTerms(f: TermsFacts): Pick<TermsState, "resolved" | "passed" | "canDefer" | "readOnly"> {
  const resolved = f.phase !== "checking";
  const passed = f.phase === "ready" && f.status?.accepted === true;
  const canDefer =
    f.phase === "ready" && !passed && (f.status?.needs_reacceptance === true || f.status?.existing_install === true);
  return { resolved, passed, canDefer, readOnly: canDefer && f.deferred };
}

export function readTermsStatus(body: Record<string, unknown>): TermsStatus {
  return {
    accepted: body.accepted === true,
    accepted_version: typeof body.accepted_version === "string" ? body.accepted_version : null,
    current_version: typeof body.current_version === "string" ? body.current_version : "",
    needs_reacceptance: body.needs_reacceptance === true,
    existing_install: body.existing_install === true,
  };
}

async function fetchStatus(signal?: AbortSignal): Promise<TermsStatus> {
  const reply = await api.envelope.get("/legal/status", { signal });
  // A reply without the status (an unreadable body) counts as a failed one.
  if (typeof reply.current_version !== "string") throw new Error("GET /legal/status answered without a status");
  return readTermsStatus(reply);
}

function raceTimeout<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const t = setTimeout(() => reject(new Error("timed out")), ms);
    p.then(
      (v) => {
        clearTimeout(t);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(t);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

/**
 * The Terms of Use as this page session knows them: taken from the launch facts of the
 * backend's first answer (asked of /legal/status when it carries none), asked again on
 * a 402 and on a retry.
 */
export function useTermsState(backendReady: boolean, launchStatus: TermsStatus | null = null): TermsState {
  // Known at the first render when the backend had answered before the page rendered.
  const [facts, setFacts] = useState<TermsFacts>(() => ({
    phase: backendReady && launchStatus ? "ready" : "checking",
    status: backendReady ? launchStatus : null,
    saving: false,
    saveError: null,
    deferred: false,
  }));
  const [epoch, setEpoch] = useState(0);
  const statusRef = useRef<TermsStatus | null>(null);
  statusRef.current = facts.status;
  const launchRef = useRef(launchStatus);
  launchRef.current = launchStatus;

  useEffect(() => {
    if (!backendReady) return;
    const known = epoch === 0 ? launchRef.current : null;
    if (known) {
      setFacts((f) => (f.phase === "ready" && f.status === known ? f : { ...f, phase: "ready", status: known }));
      return;
    }
    // The check ends with the effect: its request is cancelled and its answer dropped.
    const ended = new AbortController();
    raceTimeout(fetchStatus(ended.signal), TERMS_CHECK_TIMEOUT_MS).then(
      (status) => !ended.signal.aborted && setFacts((f) => ({ ...f, phase: "ready", status })),
      () => !ended.signal.aborted && setFacts((f) => ({ ...f, phase: "error" })),
    );
    return () => ended.abort();
  }, [backendReady, epoch]);

  // A route refused for the Terms during use: the status may have changed under us.
  useEffect(() => {
    const onRequired = () => {
      fetchStatus().then(
        (status) => setFacts((f) => ({ ...f, phase: "ready", status })),
        // The gate keeps what it knew; the next refusal asks again.
        () => {},
      );
    };
    window.addEventListener(TERMS_REQUIRED_EVENT, onRequired);
    return () => window.removeEventListener(TERMS_REQUIRED_EVENT, onRequired);
  }, []);

  const accept = useCallback(async () => {
    const version = statusRef.current?.current_version;
    setFacts((f) => ({ ...f, saving: true, saveError: null }));
    try {
      const reply = await api.envelope.post("/legal/accept", { body: { version: version ?? "", age_confirmed: true } });
      if (reply.accepted === true) {
        setFacts((f) => ({ ...f, saving: false, phase: "ready", status: readTermsStatus(reply), deferred: false }));
      } else {
        setFacts((f) => ({ ...f, saving: false, saveError: SAVE_FAILED_TEXT }));
      }
    } catch (e) {
      const err = asApiError(e);
      // A refusal says why; a failed reply without words gets the save's own sentence.
      const text = err.status === 0 ? ENGINE_UNREACHABLE_TEXT : err.detail === undefined && err.code === undefined ? SAVE_FAILED_TEXT : err.message;
      setFacts((f) => ({ ...f, saving: false, saveError: text }));
    }
  }, []);

  const retry = useCallback(() => {
    setFacts((f) => ({ ...f, phase: "checking" }));
    setEpoch((n) => n + 1);
  }, []);
  const defer = useCallback(() => setFacts((f) => ({ ...f, deferred: true })), []);
  const undefer = useCallback(() => setFacts((f) => ({ ...f, deferred: false })), []);

  const { deferred: _deferred, ...rest } = facts;
  return { ...rest, ...deriveTerms(facts), accept, retry, defer, undefer };
}

export interface TermsGateFacts {
  backendReady: boolean;
  /** The Terms as the backend's first answer told them, if it did. */
  launchStatus?: TermsStatus | null;
  dbIntegrityOk: boolean;
  foreignOwner: boolean;
}

export interface TermsGate {
  terms: TermsState;
  termsBlocking: boolean;
  /** The launch's first-run check may run. */
  launchChecksEnabled: boolean;
}

/**
 * Whether the Terms gate holds the window. A Terms check that failed while the
 * database is broken never hides the recovery screen.
 */
export function termsGate(
  terms: Pick<TermsState, "phase" | "resolved" | "passed" | "readOnly">,
  { backendReady, dbIntegrityOk, foreignOwner }: TermsGateFacts,
): { termsBlocking: boolean; launchChecksEnabled: boolean } {
  const errorWithBrokenDb = terms.phase === "error" && !dbIntegrityOk;
  return {
    termsBlocking:
      !foreignOwner && backendReady && terms.resolved && !terms.passed && !terms.readOnly && !errorWithBrokenDb,
    launchChecksEnabled: terms.passed || terms.readOnly || errorWithBrokenDb,
  };
}

/** The Terms state and what it means for the window. */
export function useTermsGate(facts: TermsGateFacts): TermsGate {
  const terms = useTermsState(facts.backendReady, facts.launchStatus ?? null);
  return { terms, ...termsGate(terms, facts) };
}
