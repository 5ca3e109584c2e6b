import { useState } from "react";
import LegalDocDialog from "./LegalDocDialog";

export type LegalDocId = "terms-of-use" | "privacy-policy" | "acceptable-use-policy" | "ai-disclaimer";

export const LEGAL_DOCS: { id: LegalDocId; label: string }[] = [
  { id: "terms-of-use", label: "Terms of Use" },
  { id: "privacy-policy", label: "Privacy Policy" },
  { id: "acceptable-use-policy", label: "Acceptable Use Policy" },
  { id: "ai-disclaimer", label: "AI Output Disclaimer" },
];

/** Links to the legal documents; each opens in a dialog. */
export function LegalDocLinks({ docs = LEGAL_DOCS.map((d) => d.id) }: { docs?: LegalDocId[] }) {
  const [open, setOpen] = useState<string | null>(null);
  return (
    <>
      <ul className="legal-doc-links">
        {LEGAL_DOCS.filter((d) => docs.includes(d.id)).map((d) => (
          <li key={d.id}>
            <button type="button" className="link-button" onClick={() => setOpen(d.id)}>
              {d.label}
            </button>
          </li>
        ))}
      </ul>
      {open && <LegalDocDialog docId={open} onClose={() => setOpen(null)} onOpenDoc={setOpen} />}
    </>
  );
}
