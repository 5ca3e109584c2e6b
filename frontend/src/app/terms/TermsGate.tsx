import { ScrollText } from "lucide-react";
import { useId, useState } from "react";
import { Backdrop } from "../../shared/backdrop/Backdrop";
import { AuroraCard } from "../../shared/backdrop/AuroraCard";
import { PrimaryButton, SecondaryButton } from "../../shared/components/Buttons";
import { ErrorBanner } from "../../shared/components/ErrorBanner";
import { isShell } from "../../shared/shell/bridge";
import { shellCommands } from "../../shared/shell/commands";
import { LegalDocLinks } from "../../shared/legal/LegalDocLinks";
import type { TermsState } from "./useTermsState";
import "./terms.css";

export const TERMS_CHECK_FAILED_TEXT = "ORVEN could not check your agreement just now. Try again in a moment.";

/** Leaves the app: the shell quits; a plain browser (or a shell that refuses) closes the window. */
export async function quitApp(): Promise<void> {
  if (isShell()) {
    try {
      await shellCommands.requestQuit();
      return;
    } catch (e) {
      console.warn("[ORVEN] request_quit failed, closing the window instead:", e);
    }
  }
  window.close();
}

/** The Terms of Use gate: the documents, the agreement, and a read-only way in for existing users. */
export default function TermsGate({ terms }: { terms: TermsState }) {
  const [ticked, setTicked] = useState(false);
  const hintId = useId();
  const error = terms.phase === "error";
  return (
    <div className="terms-gate" data-testid="terms-gate">
      <Backdrop intensity="subdued" />
      <div className="terms-gate-column">
        <h1 className="terms-gate-product">ORVEN</h1>
        <AuroraCard className="terms-gate-card">
          <div className="terms-gate-heading">
            <ScrollText aria-hidden size={22} />
            <h2>Before you start</h2>
          </div>
          <p>
            Please read these documents and agree to the Terms of Use to use ORVEN. You can read them again any time in
            Settings, then About.
          </p>
          <LegalDocLinks />
          <div className="terms-gate-note">
            ORVEN uses AI that runs on this computer. It can misread your question, write the wrong calculation, or
            describe results incorrectly. It is a tool to help you explore data, not professional advice. Check results
            before you use them.
          </div>
          {error ? (
            <div className="terms-gate-error">
              <ErrorBanner error={TERMS_CHECK_FAILED_TEXT} />
              <PrimaryButton className="full-width" onClick={terms.retry}>
                Try again
              </PrimaryButton>
            </div>
          ) : (
            <label className="terms-gate-agree">
              <input
                type="checkbox"
                checked={ticked}
                onChange={(e) => setTicked(e.target.checked)}
                aria-describedby={hintId}
              />
              <span>
                I am an adult (18 or older, or the age of majority where I live) and agree to the Terms of Use. I have
                read the Privacy Policy.
              </span>
              <span id={hintId} className="sr-only">
                Tick the box above to enable Continue.
              </span>
            </label>
          )}
          {terms.saveError && <ErrorBanner error={terms.saveError} />}
          {terms.canDefer && (
            <div className="terms-gate-defer">
              <p>
                You can also look at your projects and export your data without agreeing. New analysis, chat and
                uploads stay paused until you agree.
              </p>
              <SecondaryButton onClick={terms.defer}>Not now, open my data read-only</SecondaryButton>
            </div>
          )}
          <div className="terms-gate-actions">
            <SecondaryButton onClick={() => void quitApp()}>Quit</SecondaryButton>
            <PrimaryButton
              disabled={!ticked || error}
              loading={terms.saving}
              loadingText="Saving…"
              onClick={() => void terms.accept()}
            >
              Continue
            </PrimaryButton>
          </div>
        </AuroraCard>
      </div>
    </div>
  );
}
