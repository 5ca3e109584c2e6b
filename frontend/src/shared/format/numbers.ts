const YEAR_WORD = /(^|[^a-z])year([^a-z]|$)/i;

function isYearColumn(columnName: string | undefined): boolean {
  return Boolean(columnName && YEAR_WORD.test(columnName));
}

function isYear(n: number): boolean {
  return n >= 1900 && n <= 2099;
}

/** A number for display: grouped, a few significant digits, years in year columns kept plain. */
export function formatNumber(
  value: unknown,
  { maxSig = 4, columnName }: { maxSig?: number; columnName?: string } = {},
): string {
  if (value === null || value === undefined || value === "") return "-";
  const n = typeof value === "number" ? value : Number(value);
  if (typeof value === "string" && (value.trim() === "" || Number.isNaN(n))) return value;
  if (typeof value !== "number" && typeof value !== "string") return String(value);
  if (Number.isNaN(n)) return "-";
  if (n === Infinity) return "∞";
  if (n === -Infinity) return "−∞";
  const yearColumn = isYearColumn(columnName);
  if (Number.isInteger(n)) {
    if (yearColumn && isYear(n)) return String(n);
    return (n === 0 ? 0 : n).toLocaleString();
  }
  if (yearColumn && isYear(Math.round(n))) return String(Math.round(n));
  const intDigits = Math.max(1, Math.floor(Math.log10(Math.abs(n))) + 1);
  const sig = Math.min(21, Math.max(maxSig, intDigits));
  return n.toLocaleString(undefined, { maximumSignificantDigits: sig });
}

export function formatNumber6(value: unknown, columnName?: string): string {
  return formatNumber(value, { maxSig: 6, columnName });
}

export function formatPercent(value: unknown, { decimals = 1, fraction = false }: { decimals?: number; fraction?: boolean } = {}): string {
  if (value === null || value === undefined || value === "") return "-";
  const n = Number(value);
  if (!Number.isFinite(n)) return "-";
  return `${(fraction ? n * 100 : n).toFixed(decimals)}%`;
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(value: unknown, { decimals = 1 }: { decimals?: number } = {}): string {
  if (value === null || value === undefined || value === "") return "-";
  const n = Number(value);
  if (!Number.isFinite(n)) return "-";
  if (n === 0) return "0 B";
  let i = 0;
  let v = Math.abs(n);
  while (v >= 1024 && i < BYTE_UNITS.length - 1) {
    v /= 1024;
    i += 1;
  }
  const sign = n < 0 ? "-" : "";
  return i === 0 ? `${sign}${v.toLocaleString()} B` : `${sign}${v.toFixed(decimals)} ${BYTE_UNITS[i]}`;
}

/** The fewest significant digits (3 to 8) at which two numbers print differently. */
export function distinctDigits(a: number, b: number, from = 3): { digits: number; a: string; b: string } {
  for (let d = Math.max(3, from); d <= 8; d++) {
    const pa = a.toPrecision(d);
    const pb = b.toPrecision(d);
    if (pa !== pb) return { digits: d, a: String(Number(pa)), b: String(Number(pb)) };
  }
  const pa = String(Number(a.toPrecision(8)));
  const pb = String(Number(b.toPrecision(8)));
  return { digits: 8, a: pa, b: a !== b ? `≈${pb}` : pb };
}

export function plural(n: number, word: string): string {
  return `${n} ${n === 1 ? word : `${word}s`}`;
}
