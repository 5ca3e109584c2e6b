import { useState } from "react";
import { saveSetting } from "../../shared/api";
import { Backdrop } from "../../shared/backdrop/Backdrop";
import { ModalShell } from "../../shared/overlay/ModalShell";
import type { UsageConsent } from "./useUsageConsent";
import "./consent.css";
import { IP_ADDRESS_NOTE, UsageDataLists } from "../../shared/usage/consentLists";

export { IP_ADDRESS_NOTE, NEVER_RECEIVE, UsageDataLists, WOULD_RECEIVE } from "../../shared/usage/consentLists";

/** The wording of this question; a stored answer to older wording is asked again. */
const WORDING = "copy3";

export function consentNoticeVersion(termsVersion: string | null | undefined): string {
  return termsVersion ? `${termsVersion}+${WORDING}` : WORDING;
}

/** Asks once whether usage data may be shared; nothing is shared unless the box is ticked. */
export default function ConsentStep({ noticeVersion, consent }: { noticeVersion?: string | null; consent: UsageConsent }) {
  const [share, setShare] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async () => {
    setSaving(true);
    setError(null);
    const result = await saveSetting("/settings/telemetry", { enabled: share, notice_version: consentNoticeVersion(noticeVersion) });
    setSaving(false);
    if (result.ok) consent.saved();
    else setError(result.error);
  };

  return (
    <div className="consent-step">
      <Backdrop intensity="subdued" />
      <ModalShell
        title="Help improve ORVEN"
        dismissable={false}
        blur={false}
        testId="usage-consent"
        footer={
          <>
            {error && (
              <button type="button" className="btn" onClick={consent.skip}>
                Continue without sharing
              </button>
            )}
            <button type="button" className="btn primary" disabled={saving} onClick={() => void submit()}>
              {saving ? "Saving…" : "Continue"}
            </button>
          </>
        }
      >
        {consent.reask && (
          <p className="consent-reask">
            We changed the wording below so it matches our Privacy Policy. Your earlier answer is not used, so nothing is sent until you
            choose.
          </p>
        )}
        <p>
          ORVEN can share usage data (not linked to your name or email) to help us fix what matters. It is tied to a random install ID on
          this device.
        </p>
        <p>
          It never includes your cell values, column, dataset or file names, or your questions. You can change this anytime in Settings →
          Privacy.
        </p>
        <UsageDataLists />
        <p className="consent-note">{IP_ADDRESS_NOTE}</p>
        <label className="consent-check">
          <input type="checkbox" checked={share} onChange={(e) => setShare(e.target.checked)} />
          Share usage data (not linked to your name or email) to help improve ORVEN.
        </label>
        <p className="consent-note">Leave this unticked and nothing is shared. Either way, ORVEN works the same.</p>
        {error && (
          <p className="consent-error" role="alert">
            {error}
          </p>
        )}
      </ModalShell>
    </div>
  );
}
