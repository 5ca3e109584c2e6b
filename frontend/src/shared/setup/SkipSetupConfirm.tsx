import { ConfirmModal } from "../overlay/ConfirmModal";

/** Asks before leaving the first-run and hardware set-up without a model. */
export function SkipSetupConfirm({ onSkip, onContinue }: { onSkip: () => void; onContinue: () => void }) {
  return (
    <ConfirmModal
      title="Skip setup?"
      message="You can start using ORVEN right away: uploading data, statistics, structure, and data health all work without a model. Chat and AI answers stay off until you download a model, which you can finish anytime from Settings → Model."
      confirmLabel="Yes, skip"
      cancelLabel="Continue setup"
      onConfirm={onSkip}
      onCancel={onContinue}
    />
  );
}
