import { createContext, useContext } from "react";
import { recordOf } from "../api/checked";

/**
 * The local AI engine as one fact every page reads from the backend's health answer:
 * running; installed but not running (it can be started); not installed but the setup
 * can download it; or not installed and not installable on this computer (with why).
 */
export type EngineState = "running" | "not_running" | "not_installed" | "not_installable";

export interface EngineFact {
  state: EngineState;
  /** Why the engine cannot be installed here, as a clause ("offline mode is on, …"). */
  reason: string | null;
}

const STATES: readonly EngineState[] = ["running", "not_running", "not_installed", "not_installable"];
const isEngineState = (value: unknown): value is EngineState => STATES.some((s) => s === value);

/** The fact from a health reply; a backend that does not say tells only running or not. */
export function engineFactOf(health: { ollama_running?: unknown; engine?: unknown; inference_backend?: unknown } | null | undefined): EngineFact {
  if (health?.inference_backend === "onnx") return { state: "running", reason: null };
  const raw = recordOf(health?.engine);
  if (isEngineState(raw.state)) {
    return { state: raw.state, reason: typeof raw.reason === "string" && raw.reason.trim() ? raw.reason.trim() : null };
  }
  return { state: health?.ollama_running === false ? "not_running" : "running", reason: null };
}

/** What keeps working without the engine, said wherever its absence is. */
export const WORKS_WITHOUT_ENGINE = "Uploads, statistics, charts, Clean, Factor Finder, Patterns and Predict work without it.";

/** The one action that can work in this state: start the engine, set it up, or none. */
export function engineAction(fact: EngineFact): "start" | "setup" | null {
  if (fact.state === "not_running") return "start";
  if (fact.state === "not_installed") return "setup";
  return null;
}

export const ENGINE_ACTION_LABELS = { start: "Start the AI engine", setup: "Set up the AI engine" } as const;

/** The sentence about the engine for a state other than running, ending with what still works. */
export function engineStoryText(fact: EngineFact): string | null {
  switch (fact.state) {
    case "not_installable":
      return `AI Chat is off: ORVEN's AI engine is not installed on this computer, and it cannot be installed here${fact.reason ? ` (${fact.reason.replace(/\.$/, "")})` : ""}. ${WORKS_WITHOUT_ENGINE}`;
    case "not_installed":
      return `AI Chat is off until ORVEN's AI engine is set up. ${WORKS_WITHOUT_ENGINE}`;
    case "not_running":
      return `AI Chat is off: ORVEN's AI engine is installed but not running. ${WORKS_WITHOUT_ENGINE}`;
    default:
      return null;
  }
}

/** Why background jobs that need the engine wait, by its state: "10 jobs are <this>." */
export function engineWaitReason(fact: EngineFact): string {
  switch (fact.state) {
    case "not_installable":
      return "left for the AI engine, which cannot be installed here";
    case "not_installed":
      return "waiting for the AI engine to be set up (Settings, AI and Chat)";
    case "not_running":
      return "waiting for the AI engine to be started";
    default:
      return "waiting for the AI engine to be ready";
  }
}

/** Filled by the frame from the health monitor; pages read it through `useEngineFact`. */
export const EngineFactContext = createContext<EngineFact>({ state: "running", reason: null });
export const useEngineFact = () => useContext(EngineFactContext);
