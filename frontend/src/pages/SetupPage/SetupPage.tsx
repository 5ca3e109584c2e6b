import { useRef, useState } from "react";
import { Backdrop } from "../../shared/backdrop/Backdrop";
import { Logo } from "../../shared/components/Logo";
import { SkipSetupConfirm } from "../../shared/setup/SkipSetupConfirm";
import { readStored, writeStored } from "../../shared/storage";
import { sendWizardAbandoned, sendWizardStepComplete } from "../../shared/usage";
import { HardwareStep } from "./HardwareStep";
import { InstallStep } from "./InstallStep";
import { initialSetupStep, MODEL_KEY, SETUP_STEPS, type RoleFallbacks } from "./setupModel";
import "./SetupPage.css";

export const SETUP_STEP_KEY = "orven-setup-step";
const WIZARD = "setup";
const TOTAL_STEPS = SETUP_STEPS.length;

interface Props {
  onComplete?: (project?: { id?: string; name?: string } | null) => void;
  onSkip?: () => void;
}

/** The two-step set-up: choose a model for this computer, then install it in the background. */
export default function SetupPage({ onComplete, onSkip }: Props) {
  const [step, setStepState] = useState<1 | 2>(() => initialSetupStep(readStored(SETUP_STEP_KEY), readStored(MODEL_KEY)));
  const [askSkip, setAskSkip] = useState(false);
  const [roles, setRoles] = useState<RoleFallbacks | null>(null);
  const openedAt = useRef(Date.now());
  const stepStartedAt = useRef(Date.now());

  const setStep = (n: 1 | 2) => {
    writeStored(SETUP_STEP_KEY, String(n));
    stepStartedAt.current = Date.now();
    setStepState(n);
  };

  const completeStep = (stepName: string) => {
    sendWizardStepComplete(WIZARD, step - 1, stepName, Date.now() - stepStartedAt.current, 0);
    if (step === 1) setStep(2);
    else onComplete?.(null);
  };

  const skip = () => {
    setAskSkip(false);
    sendWizardAbandoned(WIZARD, step === 1 ? "setup.hardware_detect" : "setup.install", step, TOTAL_STEPS, Date.now() - openedAt.current);
    onSkip?.();
  };

  return (
    <div className="setup-page">
      <Backdrop intensity="subdued" />
      <div className="setup-body">
        <header className="setup-header">
          <div className="setup-header-side">
            {step === 1 && onSkip && (
              <button type="button" className="btn ghost" data-tel="setup.skip" onClick={() => setAskSkip(true)}>
                Skip setup →
              </button>
            )}
          </div>
          <div className="setup-brand">
            <Logo size={28} />
            <span className="setup-wordmark">ORVEN</span>
          </div>
          <div className="setup-header-side" />
        </header>
        <div className="setup-steps" aria-hidden>
          {SETUP_STEPS.map((name, i) => (
            <span key={name} className={`setup-step-dot${i + 1 <= step ? " done" : ""}`} />
          ))}
        </div>
        <p className="setup-step-label">
          Step {step} of {TOTAL_STEPS}: {SETUP_STEPS[step - 1]}
        </p>
        {step === 1 ? (
          <HardwareStep
            onChosen={(stepName, fallbacks) => {
              setRoles(fallbacks);
              completeStep(stepName);
            }}
          />
        ) : (
          <InstallStep roles={roles} onDone={() => completeStep("setup.install")} />
        )}
      </div>
      {askSkip && <SkipSetupConfirm onSkip={skip} onContinue={() => setAskSkip(false)} />}
    </div>
  );
}
