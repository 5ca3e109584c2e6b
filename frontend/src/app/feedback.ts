import { openExternalLink } from "../shared/shell/externalLinks";

export const SUPPORT_EMAIL = "support@orven.app";

export type FeedbackKind = "problem" | "suggestion";

export interface FeedbackFacts {
  version?: string | null;
  route?: string | null;
  tier?: string | null;
  extra?: string[];
}

/** The pre-filled e-mail of the feedback menu and the problem report. */
export function feedbackMailto(kind: FeedbackKind, facts: FeedbackFacts): string {
  const subject = kind === "problem" ? "ORVEN: Problem report" : "ORVEN: Suggestion";
  const question = kind === "problem" ? "What happened?" : "What would you like to see?";
  const lines = [
    question,
    "",
    "",
    "---",
    `App version: ${facts.version || "unknown"}`,
    `Route: ${facts.route || "/"}`,
    `Hardware tier: ${facts.tier || "unknown"}`,
    ...(facts.extra ?? []),
  ];
  return `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(lines.join("\n"))}`;
}

export function openFeedbackMail(kind: FeedbackKind, facts: FeedbackFacts): Promise<void> {
  return openExternalLink(feedbackMailto(kind, facts));
}
