import type { useNavigate } from "react-router";

/** Opens Chat with a question ready to ask. Until the shared "Ask ORVEN about this" hand-off lands, the question travels in the navigation state. */
export function askInChat(navigate: ReturnType<typeof useNavigate>, question: string): void {
  navigate("/chat", { state: { question } });
}
