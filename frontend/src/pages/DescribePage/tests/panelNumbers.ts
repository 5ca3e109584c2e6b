// How the test panels read a number from a reply and write it.

/** A value of named fields (a refusal's detail, say), as opposed to a list or a single value. */
export const isRecord = (x: unknown): x is Record<string, unknown> => typeof x === "object" && x !== null && !Array.isArray(x);
export const num = (x: unknown): number | null => (typeof x === "number" && Number.isFinite(x) ? x : null);
export const two = (x: unknown): string => {
  const n = num(x);
  return n === null ? "-" : n.toFixed(2);
};

export const three = (x: unknown): string => {
  const n = num(x);
  return n === null ? "-" : n.toFixed(3);
};
