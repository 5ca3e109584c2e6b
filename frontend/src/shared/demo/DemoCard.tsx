import {
  Atom,
  Bike,
  Bird,
  Brain,
  Database,
  GraduationCap,
  Loader2,
  ShieldAlert,
  Sprout,
  Stethoscope,
  TrendingUp,
  Users,
  Wind,
  type LucideIcon,
} from "lucide-react";
import type { KeyboardEvent } from "react";
import { chooseLevel, type DemoType } from "./demoTypes";
import "./demo.css";

const ICONS: Record<string, LucideIcon> = {
  users: Users,
  sprout: Sprout,
  atom: Atom,
  wind: Wind,
  "graduation-cap": GraduationCap,
  "trending-up": TrendingUp,
  bike: Bike,
  bird: Bird,
  stethoscope: Stethoscope,
  brain: Brain,
};

export const DEMO_BUSY_TEXT = "Setting up this demo. This can take a minute.";
export const DEMO_QUIRKS_TEXT = "Includes intentional data quirks";

/** "Data: <name>. Licence: <licence>", or null without a source name. */
export function demoCredit(type: DemoType): string | null {
  const name = type.source?.name;
  if (!name) return null;
  return `Data: ${name}` + (type.source?.license ? `. Licence: ${type.source.license}` : "");
}

/** "<rows> rows · <columns> cols" for the level shown, or null when either is unknown. */
export function demoShape(type: DemoType, level: string): string | null {
  const chosen = chooseLevel(type, level);
  const info = chosen ? type.levels?.[chosen] : undefined;
  if (typeof info?.rows !== "number" || typeof info.columns !== "number") return null;
  return `${info.rows.toLocaleString("en-US")} rows · ${info.columns} cols`;
}

interface DemoCardProps {
  type: DemoType;
  level: string;
  onSelect: (type: DemoType, level: string) => void;
  busy?: boolean;
}

/** A demo data set to start from: a button showing what the demo holds and whose data it is. */
export function DemoCard({ type, level, onSelect, busy = false }: DemoCardProps) {
  const Icon = (type.icon && ICONS[type.icon]) || Database;
  const credit = demoCredit(type);
  const shape = demoShape(type, level);
  const select = () => onSelect(type, level);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      select();
    }
  };
  return (
    <div role="button" tabIndex={0} className="demo-card" aria-busy={busy} onClick={select} onKeyDown={onKey}>
      <Icon aria-hidden size={22} className="demo-card-icon" />
      <h3>{type.title}</h3>
      {type.tagline && <p className="demo-card-tagline">{type.tagline}</p>}
      {type.teaching_notice && (
        <p className="demo-card-quirks">
          <ShieldAlert aria-hidden size={14} />
          {DEMO_QUIRKS_TEXT}
        </p>
      )}
      {busy && (
        <p className="demo-card-busy" role="status">
          <Loader2 aria-hidden size={14} className="spin" />
          {DEMO_BUSY_TEXT}
        </p>
      )}
      {credit && <p className="demo-card-credit">{credit}</p>}
      {shape && <p className="demo-card-shape">{shape}</p>}
    </div>
  );
}
