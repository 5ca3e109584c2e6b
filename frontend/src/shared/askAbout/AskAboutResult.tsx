import { useNavigate } from "react-router";
import type { ApaTable } from "../format/apaTable";
import { handOverToChat, type AskScope } from "./askAboutHandover";

export interface AskAboutResultProps {
  question: string;
  table?: ApaTable | null;
  scope?: AskScope | null;
  label?: string;
  className?: string;
}

/** Hands a question about a result (with its table) to chat and opens it. */
export function AskAboutResult({ question, table, scope, label = "Ask ORVEN about this →", className }: AskAboutResultProps) {
  const navigate = useNavigate();
  return (
    <button
      type="button"
      className={`btn secondary size-sm ask-about${className ? ` ${className}` : ""}`}
      onClick={() => {
        handOverToChat(question, table, scope);
        navigate("/chat");
      }}
    >
      {label}
    </button>
  );
}

export default AskAboutResult;
