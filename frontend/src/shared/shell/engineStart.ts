import { api, withTimeout, type ReplyOf } from "../api";
import type { HardwareProfile } from "../hardware/tierDisplay";
import { INTEL_TIERS } from "../hardware/tierDisplay";
import { recordOf } from "../api/checked";
import { emitLocal, isShell } from "./bridge";
import { shellCommands } from "./commands";

export interface StartArgs {
  numThreads: number;
  intelGpu: boolean;
  numGpu: number;
}

/** The engine's start arguments from the hardware profile. */
export function startArgsFor(profile: HardwareProfile | null | undefined, hardwareConcurrency?: number): StartArgs {
  const threads = profile?.num_threads;
  const numThreads = typeof threads === "number" && threads > 0 ? threads : hardwareConcurrency && hardwareConcurrency > 0 ? hardwareConcurrency : 4;
  const gpu = Number.parseInt(String(profile?.ollama_env?.OLLAMA_NUM_GPU ?? ""), 10);
  return {
    numThreads,
    intelGpu: INTEL_TIERS.has(profile?.tier ?? ""),
    numGpu: Number.isFinite(gpu) ? gpu : 0,
  };
}

export interface StartResult {
  ok: boolean;
  reason?: string;
}

/** The shell answers with a JSON text; an unreadable one is taken as started. */
export function readStartResult(raw: unknown): StartResult {
  let value = raw;
  if (typeof raw === "string") {
    try {
      value = JSON.parse(raw);
    } catch {
      return { ok: true };
    }
  }
  const r = recordOf(value);
  if (r.success === false) {
    const reason = typeof r.reason === "string" ? r.reason : typeof r.status === "string" ? r.status : "unknown";
    return { ok: false, reason };
  }
  return { ok: true };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Repeats a read, each try with its own deadline, until one answers or the budget is spent. */
async function readWithin<T>(read: (signal: AbortSignal) => Promise<T>, tickTimeoutMs: number, budgetMs: number): Promise<T> {
  const deadline = Date.now() + budgetMs;
  for (;;) {
    const { signal, cleanup } = withTimeout(tickTimeoutMs);
    try {
      return await read(signal);
    } catch (e) {
      if (Date.now() + 500 >= deadline) throw e;
    } finally {
      cleanup();
    }
    await sleep(500);
  }
}

/**
 * Asks the shell to start the engine with arguments fitted to this computer's
 * hardware profile; without a profile the defaults apply.
 */
export async function startEngineInShell(): Promise<StartResult> {
  let profile: HardwareProfile | null = null;
  try {
    profile = (await readWithin((signal) => api.get("/hardware", { signal }), 4_000, 12_000)) ?? null;
  } catch {
    profile = null;
  }
  const args = startArgsFor(profile, navigator.hardwareConcurrency);
  return readStartResult(await shellCommands.startOllama(args.numThreads, args.intelGpu, args.numGpu));
}

type EngineHealth = Pick<ReplyOf<"get", "/health">, "ollama_running" | "ollama_starting">;

async function readHealth(): Promise<EngineHealth | null> {
  const { signal, cleanup } = withTimeout(4_000);
  try {
    return (await api.get("/health", { signal })) ?? null;
  } catch {
    return null;
  } finally {
    cleanup();
  }
}

/** Polls the health endpoint once a second until `done` says so or the budget runs out. */
async function pollHealth(budgetMs: number, done: (h: EngineHealth) => "running" | "stop" | "wait"): Promise<"running" | "stop" | "timeout"> {
  const deadline = Date.now() + budgetMs;
  while (Date.now() < deadline) {
    const h = await readHealth();
    if (h) {
      const verdict = done(h);
      if (verdict !== "wait") return verdict;
    }
    await sleep(1_000);
  }
  return "timeout";
}

/**
 * Starts the local model engine once after launch, unless it already runs or
 * is being started by the backend. Returns whether the engine ended up running.
 */
export async function autoStartEngine(): Promise<boolean> {
  let running = false;
  try {
    const first = await readWithin((signal) => api.get("/health", { signal }), 4_000, 12_000);
    if (first?.ollama_running === true) return true;
    emitLocal("starting-ollama", true);
    if (first?.ollama_starting === true) {
      const r = await pollHealth(95_000, (h) => (h.ollama_running ? "running" : h.ollama_starting ? "wait" : "stop"));
      return r === "running";
    }
    const result = await startEngineInShell();
    if (!result.ok && result.reason !== "port_in_use") {
      console.warn("[App] Auto-start Ollama did not start:", result.reason);
      return false;
    }
    const budget = result.reason === "port_in_use" ? 4_000 : 15_000;
    running = (await pollHealth(budget, (h) => (h.ollama_running ? "running" : "wait"))) === "running";
    if (!running && result.reason === "port_in_use") console.warn("[App] Auto-start Ollama did not start:", result.reason);
    return running;
  } catch (e) {
    console.warn("[App] Auto-start Ollama failed:", e);
    return running;
  } finally {
    emitLocal("starting-ollama", false);
  }
}


/**
 * Starts the engine when the user asks for it: through the shell when the page
 * runs inside it (then waits until the backend sees the engine running), else
 * by asking the backend. True when the engine ended up running.
 */
export async function startEngineOnRequest(): Promise<boolean> {
  if (isShell()) {
    let result: StartResult;
    try {
      result = await startEngineInShell();
    } catch {
      return false;
    }
    if (!result.ok && result.reason !== "port_in_use") return false;
    const budget = result.reason === "port_in_use" ? 4_000 : 95_000;
    return (await pollHealth(budget, (h) => (h.ollama_running ? "running" : "wait"))) === "running";
  }
  try {
    // An engine that could not start answers a conflict, which throws here.
    await api.post("/ollama/start");
    return true;
  } catch {
    return false;
  }
}
