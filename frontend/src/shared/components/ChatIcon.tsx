import { MessageCircle, Sparkles } from "lucide-react";

/** The chat entry's speech bubble with a small sparkle in its corner. */
export function ChatIcon({ size = 16 }: { size?: number }) {
  return (
    <span className="chat-icon" aria-hidden style={{ width: size, height: size }}>
      <MessageCircle size={size} />
      <Sparkles size={Math.round(size * 0.55)} className="chat-icon-sparkle" />
    </span>
  );
}
