import type { BootProgress } from "../backend/healthMonitor";

export const ORIGIN_REFUSED_TEXT =
  "Something answered on ORVEN's connection port, but it did not respond like ORVEN's engine. Another program may be using the port (a VPN client, SSH tunnel, Docker or a local web server). Close ORVEN and reopen it. If this keeps happening, contact support.";
export const NOT_ANSWERED_TEXT =
  "ORVEN's engine has not answered yet. It may be starting slowly, stuck, or unable to start.";

export interface SplashFacts {
  foreignOwner: string | null;
  corsBlocked: boolean;
  failed: boolean;
  failureReason: string | null;
  checking: boolean;
  slow: boolean;
  bootProgress: BootProgress | null;
  secondsShown: number;
}

/** The splash's status line: the first situation that applies. */
export function splashStatusText(f: SplashFacts): string {
  if (f.foreignOwner) return f.foreignOwner;
  if (f.corsBlocked) return ORIGIN_REFUSED_TEXT;
  if (f.failed) return f.failureReason ?? NOT_ANSWERED_TEXT;
  if (f.checking) return "Checking your workspace…";
  if (f.slow) {
    if (f.bootProgress) {
      const step = f.bootProgress.step ? ` Last step: ${f.bootProgress.step}.` : "";
      return `Still starting (${f.secondsShown}s). The analysis engine is working through its startup checks, which can take a few minutes.${step}`;
    }
    return `Starting the analysis engine (${f.secondsShown}s). This can take up to a minute the first time.`;
  }
  return "Warming up your workspace…";
}

/** The bar eases towards its target from wherever the phase started. */
export function progressAt(start: number, target: number, tauMs: number, elapsedMs: number): number {
  return target - (target - start) * Math.exp(-elapsedMs / tauMs);
}

export function bootErrorAttribute(f: Pick<SplashFacts, "foreignOwner" | "corsBlocked" | "failed">): string | undefined {
  if (f.foreignOwner) return "foreign-backend-owner";
  if (f.corsBlocked) return "cors-refused-origin";
  if (f.failed) return "backend-unresponsive";
  return undefined;
}
