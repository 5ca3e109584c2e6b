import { useState, type ReactNode } from "react";
import { useCapabilities } from "../capabilities/CapabilitiesContext";
import { libpackBarProps, LibpackInstallBar } from "./InstallBars";
import { useLibpackSetup, useUnpackPhase, type LibpackPackStatus } from "./LibpackSetupContext";
import "./setup.css";

const REST_OF_ORVEN = "The rest of ORVEN (upload, browse, statistics, charts, data health, export, and chat) is fully usable right now.";

export interface LibpackGateCopy {
  title: string;
  body: string;
  button: string;
  /** Hover text naming the missing pieces of a damaged pack. */
  tooltip: string | null;
}

/** What the pack-missing card says: a repair for a damaged pack, else the first download. */
export function libpackGateCopy(featureLabel: string, pack: LibpackPackStatus | null): LibpackGateCopy {
  const damaged = pack?.reason === "version_mismatch" || pack?.reason === "incomplete";
  if (!damaged) {
    return {
      title: "Setting up analysis components…",
      body: `${featureLabel} needs a one-time download (~1.5 GB) of ORVEN's AI libraries. ${REST_OF_ORVEN}`,
      button: "Set up analysis components",
      tooltip: null,
    };
  }
  const missing = pack?.missing_members ?? [];
  const n = missing.length;
  const affected = n > 0 ? ` (${n} ${n === 1 ? "piece" : "pieces"} affected.)` : "";
  return {
    title: "Repairing analysis components…",
    body: `${featureLabel} needs its analysis components repaired because a previous download didn't finish cleanly. ${REST_OF_ORVEN}${affected}`,
    button: "Repair analysis components",
    tooltip: n > 0 ? `Missing components: ${missing.join(", ")}` : null,
  };
}

/** The card a pack-only feature shows until its analysis components are installed. */
export function LibpackMissingCard({ featureLabel }: { featureLabel: string }) {
  const pack = useLibpackSetup();
  const capabilities = useCapabilities();
  const phase = useUnpackPhase();
  const [starting, setStarting] = useState(false);
  const copy = libpackGateCopy(featureLabel, pack.pack ?? capabilities.libpack);
  const showBar = pack.installing || pack.stage === "error";
  const start = async () => {
    setStarting(true);
    try {
      await pack.kickoff();
    } finally {
      setStarting(false);
    }
  };
  return (
    <section className="libpack-gate" data-testid="libpack-gate">
      <h2>{copy.title}</h2>
      <p title={copy.tooltip ?? undefined}>{copy.body}</p>
      {showBar ? (
        <LibpackInstallBar {...libpackBarProps(pack, phase)}>
          {pack.stage === "error" && pack.retryable !== false && (
            <button type="button" className="btn" onClick={() => void start()}>
              Try again
            </button>
          )}
        </LibpackInstallBar>
      ) : (
        <div>
          <button type="button" className="btn primary" disabled={starting} onClick={() => void start()}>
            {copy.button}
          </button>
        </div>
      )}
    </section>
  );
}

/**
 * Shows a pack-only feature (a capability such as "predict" or "forecasting")
 * while the backend can serve it, and the set-up card otherwise.
 */
export function LibpackFeatureGate({ feature, featureLabel, children }: { feature: string; featureLabel: string; children: ReactNode }) {
  const capabilities = useCapabilities();
  if (capabilities[feature] === true) return <>{children}</>;
  return <LibpackMissingCard featureLabel={featureLabel} />;
}
