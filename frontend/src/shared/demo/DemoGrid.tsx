import type { ReactNode } from "react";
import { DemoCard } from "./DemoCard";
import type { DemoType } from "./demoTypes";

interface DemoGridProps {
  types: DemoType[];
  level: string;
  seedingIds: ReadonlySet<string>;
  onSelect: (type: DemoType, level: string) => void;
  /** Tiles after the cards (the projects page's "Or upload your own data instead"). */
  children?: ReactNode;
}

/** One demo card per catalogue entry at the given level, busy while its demo is being set up. */
export function DemoGrid({ types, level, seedingIds, onSelect, children }: DemoGridProps) {
  return (
    <ul className="demo-grid">
      {types.map((t) => (
        <li key={t.id}>
          <DemoCard type={t} level={level} busy={seedingIds.has(t.id)} onSelect={onSelect} />
        </li>
      ))}
      {children}
    </ul>
  );
}
