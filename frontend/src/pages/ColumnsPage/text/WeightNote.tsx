import { weightNoteText } from "./textRules";

export function WeightNote({ r, applied, label }: { r: { weight_column?: string | null; weight_notice?: { text?: string } | null }; applied: boolean; label: (c: string) => string }) {
  const text = weightNoteText(r.weight_column, applied, r.weight_notice?.text ?? null, label);
  return text ? <p className="muted">{text}</p> : null;
}
