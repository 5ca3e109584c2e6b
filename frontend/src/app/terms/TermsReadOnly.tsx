import { Lock } from "lucide-react";
import type { ReactNode } from "react";
import { SecondaryButton } from "../../shared/components/Buttons";
import { ReadOnlyContext } from "../../shared/readOnly/ReadOnlyContext";
import "./terms.css";

/** The read-only mode before the Terms are agreed: a note on top, and "terms" for the pages below. */
export function TermsReadOnly({ active, onReview, children }: { active: boolean; onReview: () => void; children: ReactNode }) {
  if (!active) return <ReadOnlyContext.Provider value={false}>{children}</ReadOnlyContext.Provider>;
  return (
    <ReadOnlyContext.Provider value="terms">
      <div className="terms-read-only-banner" role="status" data-testid="terms-read-only-banner">
        <Lock aria-hidden size={16} />
        <div className="terms-read-only-text">
          <strong>ORVEN is read-only until you agree to the Terms of Use</strong>
          <span>Your projects, results and exports still work. Uploading new data, chat and new analysis are paused.</span>
        </div>
        <SecondaryButton size="sm" onClick={onReview}>
          Review and agree
        </SecondaryButton>
      </div>
      {children}
    </ReadOnlyContext.Provider>
  );
}
