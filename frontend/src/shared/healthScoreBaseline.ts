import { readStored, writeStored } from "./storage";

const scoreKey = (id: string | number) => `orven-health-score-${id}`;
const prevKey = (id: string | number) => `orven-health-score-prev-${id}`;

/** How much a dataset's health score moved since the score before it; null the first time. */
export function healthScoreDelta(datasetId: string | number, score: number): number | null {
  const stored = readStored(scoreKey(datasetId));
  if (stored === null) {
    writeStored(scoreKey(datasetId), String(score));
    return null;
  }
  const last = Number(stored);
  if (last !== score) {
    writeStored(prevKey(datasetId), stored);
    writeStored(scoreKey(datasetId), String(score));
    return score - last;
  }
  const prev = readStored(prevKey(datasetId));
  return prev === null ? null : score - Number(prev);
}
