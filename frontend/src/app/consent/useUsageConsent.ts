import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../shared/api";
import { setUsageEnabled } from "../../shared/usage";

export interface UsageConsent {
  /** The consent step must be shown. */
  due: boolean;
  checking: boolean;
  /** The user answered before, but the wording changed since: asked again. */
  reask: boolean;
  /** The answer was stored; usage tracking may start. */
  saved: () => void;
  answered: boolean;
  /** Goes on without an answer: nothing is sent, and the step stays away for this page session. */
  skip: () => void;
}

export interface TelemetryConsent {
  consent_at?: string | null;
  consent_stale?: boolean;
}

/** Whether the usage-data question has a current answer. A failed read asks. */
export function consentAnswerOf(reply: TelemetryConsent | null): { answered: boolean; reask: boolean } {
  if (!reply?.consent_at) return { answered: false, reask: false };
  if (reply.consent_stale === true) return { answered: false, reask: true };
  return { answered: true, reask: false };
}

/**
 * The usage-data answer: taken from the launch facts of the backend's first answer when
 * it carries them, otherwise asked of /settings/telemetry once the Terms are passed.
 */
export function useUsageConsent(enabled: boolean, launchAnswer: TelemetryConsent | null = null): UsageConsent {
  // Known at the first render when the backend had answered before the page rendered.
  const knownAtStart = enabled && launchAnswer !== null;
  const [state, setState] = useState<{ checking: boolean; answered: boolean; reask: boolean; skipped: boolean }>(() => ({
    checking: !knownAtStart,
    answered: false,
    reask: false,
    skipped: false,
    ...(knownAtStart ? consentAnswerOf(launchAnswer) : {}),
  }));
  const [asked, setAsked] = useState(knownAtStart);
  const launchRef = useRef(launchAnswer);
  launchRef.current = launchAnswer;

  useEffect(() => {
    if (!enabled || asked) return;
    setAsked(true);
    const known = launchRef.current;
    if (known) {
      setState((s) => ({ ...s, checking: false, ...consentAnswerOf(known) }));
      return;
    }
    api.get("/settings/telemetry").then(
      (reply) => setState((s) => ({ ...s, checking: false, ...consentAnswerOf(reply ?? null) })),
      () => setState((s) => ({ ...s, checking: false, ...consentAnswerOf(null) })),
    );
  }, [enabled, asked]);

  const saved = useCallback(() => setState((s) => ({ ...s, answered: true, reask: false })), []);
  const skip = useCallback(() => {
    setUsageEnabled(false);
    setState((s) => ({ ...s, skipped: true }));
  }, []);

  return {
    due: enabled && !state.checking && !state.answered && !state.skipped,
    checking: enabled && state.checking,
    reask: state.reask,
    saved,
    answered: state.answered,
    skip,
  };
}
