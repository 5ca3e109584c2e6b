/** Races work against a deadline; the loser's result is ignored. */
export function raceTimeout<T>(work: (signal: AbortSignal) => Promise<T>, ms: number, message: string): Promise<T> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error(message));
    }, ms);
  });
  let run: Promise<T>;
  try {
    run = Promise.resolve(work(controller.signal));
  } catch (e) {
    run = Promise.reject(e);
  }
  return Promise.race([run, deadline]).finally(() => clearTimeout(timer));
}
