import { useApiQuery, type ReplyOf } from "../../../shared/api";
import { useGpuStatus } from "../../../shared/hardware/useGpuStatus";
import { gpuView, type Tone } from "./engineRules";

const TONE_CLASS: Record<Tone, string | undefined> = { success: "success-text", warning: "warning-text", muted: "muted", neutral: undefined };

type HealthFacts = ReplyOf<"get", "/health">;

/** "GPU acceleration": where the loaded model runs, and what ORVEN does when it should not. */
export function GpuAcceleration({ health }: { health: HealthFacts | undefined }) {
  const { gpu, gpuFailed, gpuStale, hasGpuTier } = useGpuStatus();
  const limits = useApiQuery("/hardware/limits");
  const view = gpuView({
    failed: gpuFailed,
    stale: gpuStale,
    status: gpu,
    hasGpuTier,
    downgradeModel: limits.data?.downgrade_model ?? null,
    correction: health?.ollama_gpu_correction ?? null,
  });
  return (
    <section className="settings-card" aria-labelledby="gpu-h">
      <h3 id="gpu-h">GPU acceleration</h3>
      {typeof view === "string" ? (
        <p className="muted">{view}</p>
      ) : view ? (
        <>
          <p className={TONE_CLASS[view.tone]} data-gpu-state={view.tone}>
            {view.label}
          </p>
          {view.lines.map((line) => (
            <p key={line} className="muted">
              {line}
            </p>
          ))}
        </>
      ) : null}
    </section>
  );
}

/** "AI engine configuration": said only when the running engine missed ORVEN's tuned settings. */
export function EngineTuningNotice({ health }: { health: HealthFacts | undefined }) {
  if (!health?.ollama_tuning_env) return null;
  return (
    <section className="settings-card" aria-labelledby="engine-config-h">
      <h3 id="engine-config-h">AI engine configuration</h3>
      <p className="warning-text">Running with different settings than ORVEN configured</p>
      <p className="muted">
        The AI engine that is currently running was not restarted with ORVEN's tuned settings, so it may be slower than expected or hold more models in memory than
        intended. Restarting ORVEN usually fixes this. If it does not, quit any other copy of Ollama running on this machine first, then restart ORVEN.
      </p>
    </section>
  );
}
