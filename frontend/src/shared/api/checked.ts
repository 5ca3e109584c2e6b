/**
 * Checked readers of values whose shape nothing declares for certain: an open JSON value
 * the backend keeps beside its declared fields (a stored chat turn's answer fields, an
 * error's detail), or one read back from the browser's storage. Each reader looks at the
 * value before it hands it on, so a field of another shape reads as absent, never as a
 * value of a type it does not have.
 */

/** A JSON object (not an array, not null). */
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The value as an object whose fields are still to be checked; anything else reads as no fields. */
export const recordOf = (value: unknown): Record<string, unknown> => (isRecord(value) ? value : {});

/** The items of a list that pass `is`; anything but a list reads as no items. */
export function listOf<T>(value: unknown, is: (item: unknown) => item is T): T[] {
  return Array.isArray(value) ? value.filter(is) : [];
}

/** The value parsed as JSON, or `undefined` when it is missing or not JSON. */
export function parsedJson(raw: string | null | undefined): unknown {
  if (!raw) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

/** The field `key` of a value whose fields are named at run time (a statistic picked by name). */
export const fieldOf = (value: object, key: string): unknown => Reflect.get(value, key);

/** The value as a list of items still to be checked; anything but a list reads as none. */
export const itemsOf = (value: unknown): readonly unknown[] => (Array.isArray(value) ? value : []);

/** An object's text fields (a map of old values to new, labels by key); none when it is not an object. */
export function textMapOf(value: unknown): Record<string, string> | undefined {
  if (!isRecord(value)) return undefined;
  return Object.fromEntries(Object.entries(value).filter((e): e is [string, string] => typeof e[1] === "string"));
}
