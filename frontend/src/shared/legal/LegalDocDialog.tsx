import { ENGINE_UNREACHABLE_TEXT, useApiQuery } from "../api";
import { SecondaryButton } from "../components/Buttons";
import { ModalShell } from "../overlay/ModalShell";
import { renderMarkdown } from "./markdown";
import "./legal.css";

export const DOC_NOT_FOUND_TEXT = "That document is not part of this version of ORVEN.";

/** One legal document, read from the backend; links to the other documents open them here. */
export default function LegalDocDialog({
  docId,
  onClose,
  onOpenDoc,
}: {
  docId: string;
  onClose: () => void;
  onOpenDoc: (id: string) => void;
}) {
  const read = useApiQuery("/legal/documents/{doc_id}", { params: { path: { doc_id: docId } } });
  const doc = read.error ? null : (read.data ?? null);
  // A document this version does not have is named as such; any other failure is the engine's.
  const failure = read.error ? (read.error.status === 404 ? DOC_NOT_FOUND_TEXT : ENGINE_UNREACHABLE_TEXT) : null;
  return (
    <ModalShell
      title={doc?.title || "Legal document"}
      onClose={onClose}
      blur={false}
      testId="legal-doc-dialog"
      className="legal-doc-dialog"
      footer={<SecondaryButton onClick={onClose}>Close</SecondaryButton>}
    >
      {doc?.version && <p className="legal-doc-version">Version {doc.version}</p>}
      {!doc && !failure && <p role="status">Loading…</p>}
      {failure && <p role="alert">{failure}</p>}
      {doc && <div className="legal-doc-body">{renderMarkdown(doc.markdown ?? "", { onOpenDoc })}</div>}
    </ModalShell>
  );
}
