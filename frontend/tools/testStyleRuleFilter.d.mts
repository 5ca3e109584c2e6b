export function subjectNames(selectorText: string): Set<string> | null;
