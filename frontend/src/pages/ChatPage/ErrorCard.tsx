import { useState } from "react";
import type { ChatMessage } from "./answerRules";

const EMPTY_ERROR = "Something went wrong with this answer. Try asking again.";

/** A failed answer's text without its leading warning signs. */
export function errorCardText(content: string): string {
  const text = content.replace(/^[\s\u26a0\ufe0f\u2757\u274c]+/u, "").trim();
  return text || EMPTY_ERROR;
}

interface Props {
  message: ChatMessage;
  onRetry?: (question: string) => void;
  /** Starts the local engine; true when it started. */
  onStartEngine?: () => Promise<boolean>;
}

/** The card of an answer that failed: what went wrong, with a way to start the engine or ask again. */
export function ErrorCard({ message, onRetry, onStartEngine }: Props) {
  const [starting, setStarting] = useState(false);
  const [failed, setFailed] = useState(false);
  const question = typeof message.question === "string" && message.question.trim() ? message.question : null;
  const start = async () => {
    if (!onStartEngine) return;
    setStarting(true);
    setFailed(false);
    const started = await onStartEngine().catch(() => false);
    setStarting(false);
    if (!started) setFailed(true);
    else if (question && onRetry) onRetry(question);
  };
  return (
    <div className="chat-error" role="alert">
      <p>{errorCardText(message.content)}</p>
      {failed && <p>Ollama did not start. Try Settings, or start it manually.</p>}
      {message.ollamaDown && onStartEngine && (
        <button type="button" disabled={starting} onClick={() => void start()}>
          {starting ? "Starting…" : "Start Ollama"}
        </button>
      )}
      {question && onRetry && (
        <button type="button" onClick={() => onRetry(question)}>
          Retry
        </button>
      )}
    </div>
  );
}
