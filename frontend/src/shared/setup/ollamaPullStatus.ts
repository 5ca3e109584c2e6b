/** A model download's status as the engine's pull routes report it. */
export interface PullStatusLike {
  status?: string | null;
  done?: boolean | null;
}

/** The download finished: status "done" or "complete", or `done` set. */
export function isPullDone(pull: PullStatusLike | null | undefined): boolean {
  if (!pull) return false;
  return pull.status === "done" || pull.status === "complete" || pull.done === true;
}

/** The download failed. */
export function isPullError(pull: PullStatusLike | null | undefined): boolean {
  return pull?.status === "error";
}
