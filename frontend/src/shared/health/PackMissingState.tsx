import { Package } from "lucide-react";
import { LibpackMissingCard } from "../setup/LibpackFeatureGate";
import "./health.css";

/**
 * What a feature that needs the analysis components shows while they are missing:
 * the package icon over the set-up (or repair) card, whose install bar replaces its
 * button while an install runs or has failed.
 */
export function PackMissingState({ featureLabel }: { featureLabel: string }) {
  return (
    <div className="pack-missing-state">
      <Package aria-hidden size={32} className="pack-missing-icon" />
      <LibpackMissingCard featureLabel={featureLabel} />
    </div>
  );
}
