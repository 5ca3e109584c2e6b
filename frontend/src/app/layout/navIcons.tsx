import {
  Activity,
  BookMarked,
  BrushCleaning,
  ChartLine,
  ClipboardList,
  Files,
  FlaskConical,
  History,
  LayoutDashboard,
  MessageCircle,
  Settings,
  Sigma,
  Sparkles,
  TrendingUp,
  Zap,
  type LucideIcon,
} from "lucide-react";

/** The chat entry's speech bubble with a small sparkle in its corner. */
function ChatIcon({ size = 16 }: { size?: number }) {
  return (
    <span className="chat-icon" aria-hidden style={{ width: size, height: size }}>
      <MessageCircle size={size} />
      <Sparkles size={Math.round(size * 0.55)} className="chat-icon-sparkle" />
    </span>
  );
}

const ICONS: Record<string, LucideIcon | typeof ChatIcon> = {
  "/files": Files,
  "/history": History,
  "/describe": Sigma,
  "/janitor": BrushCleaning,
  "/chat": ChatIcon,
  "/factors": Zap,
  "/signals": Activity,
  "/charts": ChartLine,
  "/saved-charts": BookMarked,
  "/dashboards": LayoutDashboard,
  "/templates": ClipboardList,
  "/sandbox": TrendingUp,
  "/experiments": FlaskConical,
  "/settings": Settings,
};

export function NavIcon({ path, size = 16 }: { path: string; size?: number }) {
  const Icon = ICONS[path];
  return Icon ? <Icon size={size} aria-hidden /> : null;
}
