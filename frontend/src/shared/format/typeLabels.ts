const TYPE_WORDS: Array<[RegExp, string]> = [
  [/^U?(INT\d*|HUGEINT|BIGINT|SMALLINT|TINYINT|INTEGER)$/, "Whole number"],
  [/^(FLOAT\d*|DOUBLE|REAL|DECIMAL|NUMERIC)$/, "Decimal"],
  [/^(STRING|UTF8|VARCHAR|TEXT|CHAR|CATEGORICAL|ENUM|STR)$/, "Text"],
  [/^BOOL/, "Yes / No"],
  [/^DATE$/, "Date"],
  [/^(DATETIME|TIMESTAMP)/, "Date & time"],
  [/^TIME$/, "Time of day"],
  [/^DURATION$/, "Duration"],
  [/^NULL$/, "Empty"],
  [/^(LIST|ARRAY|STRUCT|OBJECT)$/, "Nested values"],
];

/** A storage type in plain words. */
export function typeLabel(type: string | null | undefined): string {
  if (!type) return "-";
  const word = type.split("(")[0].trim().split(/\s+/)[0] ?? "";
  const upper = word.toUpperCase();
  for (const [re, label] of TYPE_WORDS) if (re.test(upper)) return label;
  return word ? word[0].toUpperCase() + word.slice(1).toLowerCase() : "-";
}

export function roleLabel(role: string | null | undefined): string {
  if (!role) return "unclassified";
  return role
    .split("_")
    .filter(Boolean)
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join(" ");
}
