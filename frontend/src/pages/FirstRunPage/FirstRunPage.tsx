import { useState } from "react";
import { Backdrop } from "../../shared/backdrop/Backdrop";
import { AuroraCard } from "../../shared/backdrop/AuroraCard";
import { Logo } from "../../shared/components/Logo";
import { SkipSetupConfirm } from "../../shared/setup/SkipSetupConfirm";
import "./FirstRunPage.css";

interface Props {
  onGetStarted?: () => void;
  onSkip?: () => void;
}

/** The first screen of a new install: set up a local AI model, or go straight to the data. */
export default function FirstRunPage({ onGetStarted, onSkip }: Props) {
  const [askSkip, setAskSkip] = useState(false);
  return (
    <div className="first-run">
      <Backdrop />
      <div className="first-run-body">
        <div className="first-run-brand">
          <Logo size={56} />
          <h1 className="first-run-wordmark">ORVEN</h1>
          <p className="first-run-tagline">Your data, explored on your own computer.</p>
        </div>
        <AuroraCard className="first-run-card">
          <h2>Fresh start</h2>
          <p>Set up ORVEN from scratch. We'll detect your hardware and download the right AI model.</p>
          <button type="button" className="btn primary" data-tel="first_run.get_started" onClick={onGetStarted}>
            Get started →
          </button>
        </AuroraCard>
        {onSkip && (
          <button type="button" className="btn ghost first-run-skip" data-tel="first_run.skip" onClick={() => setAskSkip(true)}>
            Skip setup →
          </button>
        )}
      </div>
      {askSkip && onSkip && (
        <SkipSetupConfirm
          onSkip={() => {
            setAskSkip(false);
            onSkip();
          }}
          onContinue={() => setAskSkip(false)}
        />
      )}
    </div>
  );
}
