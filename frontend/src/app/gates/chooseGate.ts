export type Gate = "terms" | "boot" | "recovery" | "consent" | "app";

export interface GateFacts {
  termsBlocking: boolean;
  foreignOwner: boolean;
  launchReady: boolean;
  databaseFailedIntegrity: boolean;
  consentDue: boolean;
}

/** The full-window screen the content area shows; the first that applies wins. */
export function chooseGate(f: GateFacts): Gate {
  if (f.termsBlocking) return "terms";
  if (f.foreignOwner || !f.launchReady) return "boot";
  if (f.databaseFailedIntegrity) return "recovery";
  if (f.consentDue) return "consent";
  return "app";
}
