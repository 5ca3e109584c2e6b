import { HARDWARE_CACHE_TTL_MS, useApiQuery } from "../../../shared/api";
import { isGpuTier, processorLabel, setupGpuLabel, speedText } from "../../../shared/hardware/tierDisplay";
import { recommendedModelName } from "./engineRules";

function Row({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="settings-row">
      <span className="muted">{label}</span>
      <span>{children}</span>
    </div>
  );
}

/** "This computer": the hardware the model runs on and what it can expect of it. */
export function ThisComputer() {
  const hardware = useApiQuery("/hardware", { ttlMs: HARDWARE_CACHE_TTL_MS });
  const tiers = useApiQuery("/hardware/tiers");
  const hw = hardware.data;
  const reply = tiers.data;
  const failure = hardware.error ?? tiers.error;

  let body: React.ReactNode;
  if (failure) {
    body = (
      <p className="danger-text" role="alert">
        {failure.message || "Hardware detection failed."}{" "}
        <button
          type="button"
          className="link-button"
          onClick={() => {
            hardware.reload();
            tiers.reload();
          }}
        >
          Try again
        </button>
      </p>
    );
  } else if (!hw || !reply) {
    body = (
      <p className="muted" role="status">
        Reading this computer's hardware…
      </p>
    );
  } else {
    const tier = reply.recommended_tier;
    const seconds = tier === null || tier === undefined ? undefined : reply.tier_default_seconds?.[String(tier)];
    body = (
      <>
        <Row label="Processor">{processorLabel(hw)}</Row>
        <Row label="RAM">{typeof hw.ram_gb === "number" ? `${hw.ram_gb} GB` : "?"}</Row>
        <Row label="GPU">
          <span className={`dot${isGpuTier(hw.tier) ? " ok" : ""}`} aria-hidden="true" /> {setupGpuLabel(hw.tier)}
        </Row>
        <Row label="Recommended model">{recommendedModelName(reply, hw.recommended_model)}</Row>
        <Row label="Expected speed">{speedText(typeof seconds === "number" && Number.isFinite(seconds) ? seconds : null, hw.tier, hw.ram_gb)}</Row>
      </>
    );
  }
  return (
    <section className="settings-card" aria-labelledby="this-computer-h">
      <h3 id="this-computer-h">This computer</h3>
      {body}
    </section>
  );
}
