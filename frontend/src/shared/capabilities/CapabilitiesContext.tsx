import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { api, type ReplyOf } from "../api";
import { usePolledResource } from "../polling/usePolledResource";

export interface LibpackCapability {
  present: boolean;
  installed_version: string | null;
  required_version: string | null;
  reason: string;
  missing_members: string[];
  simulated: boolean;
  [key: string]: unknown;
}

/** Which optional analysis features the backend can serve right now. */
export interface Capabilities {
  core: boolean;
  chat: boolean;
  predict: boolean;
  train: boolean;
  nlp: boolean;
  forecasting: boolean;
  advanced_stats: boolean;
  tester_controls: boolean;
  /** A reply has arrived. */
  loaded: boolean;
  /** Ten polls in a row failed; the values are the last ones known. */
  unreachable: boolean;
  libpack: LibpackCapability;
  [key: string]: unknown;
}

export const DEFAULT_CAPABILITIES: Capabilities = {
  core: true,
  chat: true,
  predict: true,
  train: true,
  nlp: true,
  forecasting: true,
  advanced_stats: true,
  tester_controls: false,
  loaded: false,
  unreachable: false,
  libpack: {
    present: true,
    installed_version: null,
    required_version: null,
    reason: "ok",
    missing_members: [],
    simulated: false,
  },
};

export const CapabilitiesContext = createContext<Capabilities>(DEFAULT_CAPABILITIES);

/** The capabilities; outside the provider, the defaults. */
export const useCapabilities = () => useContext(CapabilitiesContext);

const KEY = "system-capabilities";
const PATH = "/system/capabilities" as const;
export const CAPABILITIES_POLLING = {
  intervalMs: 3_000,
  maxIntervalMs: 30_000,
  pollTimeoutMs: 10_000,
  errorBackoff: { after: 10, delayMs: 15_000 },
} as const;
const UNREACHABLE_AFTER = 10;
export const UNREACHABLE_WARNING =
  "[CapabilitiesContext] /system/capabilities failed 10 polls in a row; capabilities may be stale.";

/** The features whose arrival ends the polling: once all are on, nothing more can change. */
const ENDING_FEATURES = ["predict", "train", "nlp", "forecasting", "advanced_stats"] as const;

type Reply = ReplyOf<"get", typeof PATH>;

export async function fetchCapabilities(signal: AbortSignal): Promise<Reply> {
  const reply = await api.get(PATH, { signal });
  // An answer without its data fails the poll like any other failure.
  if (!reply) throw new Error("empty /system/capabilities payload");
  return reply;
}

export const allFeaturesOn = (reply: Reply) => ENDING_FEATURES.every((k) => reply[k] === true);

/**
 * The value a reply gives: the reply over the defaults, loaded and reachable. The
 * current value is kept, the same object, when nothing differs, so readers do not
 * render again for an identical reply.
 */
export function mergeCapabilities(current: Capabilities, reply: Record<string, unknown>): Capabilities {
  const next = { ...DEFAULT_CAPABILITIES, ...reply, loaded: true, unreachable: false } as Capabilities;
  const keys = new Set([...Object.keys(current), ...Object.keys(next)]);
  for (const key of keys) {
    const a = current[key];
    const b = next[key];
    const same = key === "libpack" ? JSON.stringify(a) === JSON.stringify(b) : Object.is(a, b);
    if (!same) return next;
  }
  return current;
}

/** Polls what the backend can serve and hands it to the pages below. */
export function CapabilitiesProvider({ children }: { children: ReactNode }) {
  const snap = usePolledResource<Reply>(KEY, fetchCapabilities, { ...CAPABILITIES_POLLING, stopWhen: allFeaturesOn });
  const [value, setValue] = useState<Capabilities>(DEFAULT_CAPABILITIES);

  useEffect(() => {
    const reply = snap.data;
    if (reply) setValue((current) => mergeCapabilities(current, reply));
  }, [snap.data]);

  useEffect(() => {
    if (snap.failureCount !== UNREACHABLE_AFTER) return;
    setValue((current) => ({ ...current, unreachable: true }));
    console.warn(UNREACHABLE_WARNING);
  }, [snap.failureCount]);

  return <CapabilitiesContext.Provider value={value}>{children}</CapabilitiesContext.Provider>;
}
