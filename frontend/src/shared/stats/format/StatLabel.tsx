import type { ElementType } from "react";
import { InfoTip } from "../../hints/InfoTip";
import { glossaryEntry } from "./statGlossary";

type Side = "top" | "bottom" | "left" | "right";

/** A statistical term with its plain-language definition as a hover hint. */
export function StatLabel({ term, label, side = "top", element: Element = "span" }: { term: string; label?: string; side?: Side; element?: ElementType }) {
  const entry = glossaryEntry(term);
  const text = label ?? entry?.label ?? term;
  if (!entry) return <Element>{text}</Element>;
  return (
    <Element className="stat-label" data-side={side}>
      <InfoTip term={text}>{entry.plain}</InfoTip>
    </Element>
  );
}

/** The definition alone, behind an info button labelled "About {label}"; nothing for an unknown term. */
export function StatHint({ term, side = "top" }: { term: string; side?: Side }) {
  const entry = glossaryEntry(term);
  if (!entry) return null;
  return (
    <span className="stat-hint" data-side={side}>
      <InfoTip label={`About ${entry.label}`}>{entry.plain}</InfoTip>
    </span>
  );
}
