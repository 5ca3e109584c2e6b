const GROUPED = new Intl.NumberFormat("en-US");

/** A count in a disclosure text, grouped the en-US way ("12,345"); null when not a finite number. */
export function disclosureNumber(x: unknown): string | null {
  return typeof x === "number" && Number.isFinite(x) ? GROUPED.format(x) : null;
}
