import { Component, type ErrorInfo, type ReactNode } from "react";
import { ApiError, HARDWARE_CACHE_TTL_MS } from "../shared/api";
import { api } from "../shared/api/api";
import { sendFeedbackOpened, sendRenderCrash, screenForPath } from "../shared/usage";
import { openFeedbackMail } from "./feedback";
import { windowReload } from "./windowReload";

const CHUNK_FAILURE = /failed to fetch dynamically imported module|error loading dynamically imported module|importing a module script failed|loading chunk.*failed/i;

/** A page module that could not be loaded: only a reload can fetch it again. */
export function isChunkLoadError(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  return error.name === "ChunkLoadError" || CHUNK_FAILURE.test(error.message);
}

interface Props {
  children: ReactNode;
  pageTitle?: string;
  resetKey?: string;
  /** Around the whole frame: trying again reloads the window, as nothing around it is left to keep. */
  wholeWindow?: boolean;
}

interface State {
  error: Error | null;
  resetKey: string | undefined;
}

async function reportProblem(title: string | undefined, error: Error): Promise<void> {
  const route = location.pathname;
  sendFeedbackOpened(screenForPath(route));
  let version: string | null = null;
  let tier: string | null = null;
  try {
    version = (await api.cached("/health"))?.version ?? null;
  } catch {
    /* unknown version */
  }
  try {
    tier = (await api.cached("/hardware", { ttlMs: HARDWARE_CACHE_TTL_MS }))?.tier ?? null;
  } catch {
    /* unknown tier */
  }
  await openFeedbackMail("problem", {
    version,
    route,
    tier,
    extra: [`Page: ${title || "unknown"}`, `Error class: ${error.name || "Error"}`],
  });
}

/** Keeps a failing page from taking the frame down; switching pages clears it. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, resetKey: this.props.resetKey ?? location.pathname };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    const key = props.resetKey ?? location.pathname;
    if (key !== state.resetKey) return { resetKey: key, error: null };
    return null;
  }

  componentDidCatch(error: Error, _info: ErrorInfo): void {
    console.error("ORVEN render error:", error);
    sendRenderCrash(screenForPath(location.pathname), error);
  }

  private tryAgain = () => {
    if (this.props.wholeWindow || isChunkLoadError(this.state.error)) windowReload.now();
    else this.setState({ error: null });
  };

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    const title = this.props.pageTitle;
    // A reply the backend refused brings its own sentence; anything else is the page's fault.
    const sentence =
      error instanceof ApiError && error.message
        ? error.message
        : title
          ? `The ${title} page stopped responding.`
          : "This page stopped responding.";
    const rest = this.props.wholeWindow
      ? "Try again to reload ORVEN."
      : "Everything else is still running: try again, or switch pages and come back.";
    return (
      <div className="empty-state compact" role="alert">
        <h2>Something went wrong</h2>
        <p>
          {sentence} {rest}
        </p>
        <div className="empty-state-actions">
          <button type="button" className="btn primary" onClick={this.tryAgain}>
            Try again
          </button>
          <button type="button" className="btn" onClick={() => void reportProblem(title, error)}>
            Report a problem
          </button>
        </div>
      </div>
    );
  }
}
