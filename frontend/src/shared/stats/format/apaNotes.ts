/** The closing sentence of most method texts. */
export const TWO_SIDED = "Statistical significance was assessed at alpha = .05, two-sided.";

export function oneSidedText(hypothesis?: string | null): string {
  const h = (hypothesis ?? "").trim();
  return `Statistical significance was assessed at alpha = .05, one-sided.${h ? ` ${h}` : ""}`;
}

export interface NoteParts {
  /** Notes a test puts before everything else (pairwise and rank tests). */
  leading?: readonly (string | null | undefined)[];
  scope?: string | null;
  method?: string | null;
  caveats?: readonly (string | null | undefined)[];
}

/** A table's note: leading notes, the scope sentence, the method text, then the caveats; null when empty. */
export function composeNote({ leading = [], scope, method, caveats = [] }: NoteParts): string | null {
  const parts = [...leading, scope, method, ...caveats].map((p) => (p ?? "").trim()).filter(Boolean);
  return parts.length ? parts.join(" ") : null;
}
