import { useEffect, useState } from "react";
import { apiFetch, ENGINE_UNREACHABLE_TEXT } from "../api";
import { SecondaryButton } from "../components/Buttons";
import { ModalShell } from "../overlay/ModalShell";
import { renderMarkdown } from "./markdown";
import "./legal.css";

export const DOC_NOT_FOUND_TEXT = "That document is not part of this version of ORVEN.";

interface LegalDoc {
  title?: string;
  version?: string;
  markdown?: string;
}

type Load = { state: "loading" } | { state: "error"; text: string } | { state: "ready"; doc: LegalDoc };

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
  const [load, setLoad] = useState<Load>({ state: "loading" });
  useEffect(() => {
    let cancelled = false;
    setLoad({ state: "loading" });
    (async () => {
      try {
        const res = await apiFetch(`/legal/documents/${encodeURIComponent(docId)}`);
        if (cancelled) return;
        if (res.status === 404) return setLoad({ state: "error", text: DOC_NOT_FOUND_TEXT });
        // A body that is not JSON counts as a failed reply, handled below.
        const body = (await res.json().catch(() => null)) as { success?: boolean; data?: LegalDoc } | null;
        if (cancelled) return;
        if (!res.ok || !body?.success || !body.data) return setLoad({ state: "error", text: ENGINE_UNREACHABLE_TEXT });
        setLoad({ state: "ready", doc: body.data });
      } catch {
        if (!cancelled) setLoad({ state: "error", text: ENGINE_UNREACHABLE_TEXT });
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [docId]);

  const doc = load.state === "ready" ? load.doc : null;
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
      {load.state === "loading" && <p role="status">Loading…</p>}
      {load.state === "error" && <p role="alert">{load.text}</p>}
      {doc && <div className="legal-doc-body">{renderMarkdown(doc.markdown ?? "", { onOpenDoc })}</div>}
    </ModalShell>
  );
}
