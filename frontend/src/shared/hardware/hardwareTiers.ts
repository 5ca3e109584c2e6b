/** The five performance tiers models are grouped into, from quickest to largest. */
export const CAPABILITY_TIERS = [1, 2, 3, 4, 5] as const;

const NAMES = ["Lightning", "Fast", "Balanced", "Powerful", "Max"];
const DESCRIPTIONS = [
  "Fast responses on any machine",
  "Best balance of speed and quality",
  "High quality, excellent all-round",
  "Highest quality, needs a capable machine",
  "Maximum quality, needs plenty of memory",
];

export function capabilityTierName(tier: number): string {
  return NAMES[tier - 1] ?? `Tier ${tier}`;
}

export function capabilityTierDescription(tier: number): string {
  return DESCRIPTIONS[tier - 1] ?? "";
}

export interface ModelLicence {
  name?: string | null;
  notice?: string | null;
  url?: string | null;
  non_commercial?: boolean | null;
}

/** "Licence: <name>." with the notice and, unless the notice already holds it, the address. */
export function licenceLine(licence: ModelLicence | null | undefined): { text: string; warning: boolean } | null {
  if (!licence?.name) return null;
  const parts = [`Licence: ${licence.name}.`];
  if (licence.notice) parts.push(licence.notice);
  if (licence.url && !(licence.notice ?? "").includes(licence.url)) parts.push(licence.url);
  return { text: parts.join(" "), warning: licence.non_commercial === true };
}
