import { useRef, useState, type ReactNode } from "react";
import { ModalShell } from "./ModalShell";

export function ConfirmModal({
  title,
  message,
  confirmLabel = "Confirm",
  cancelLabel = "Cancel",
  danger = false,
  onConfirm,
  onCancel,
}: {
  title: string;
  message: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <ModalShell
      title={title}
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="btn" onClick={onCancel}>
            {cancelLabel}
          </button>
          <button type="button" className={`btn ${danger ? "danger" : "primary"}`} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </>
      }
    >
      <p>{message}</p>
    </ModalShell>
  );
}

export function PromptModal({
  title,
  message,
  placeholder,
  initialValue = "",
  confirmLabel = "Add",
  cancelLabel = "Cancel",
  busy = false,
  error,
  onConfirm,
  onCancel,
}: {
  title: string;
  message?: ReactNode;
  placeholder?: string;
  initialValue?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  busy?: boolean;
  error?: string | null;
  onConfirm: (text: string) => void;
  onCancel: () => void;
}) {
  const [value, setValue] = useState(initialValue);
  const input = useRef<HTMLInputElement>(null);
  const text = value.trim();
  const submit = () => {
    if (text && !busy) onConfirm(text);
  };
  return (
    <ModalShell
      title={title}
      onClose={onCancel}
      dismissable={!busy}
      initialFocusRef={input}
      footer={
        <>
          <button type="button" className="btn" onClick={onCancel} disabled={busy}>
            {cancelLabel}
          </button>
          <button type="button" className="btn primary" onClick={submit} disabled={!text || busy}>
            {confirmLabel}
          </button>
        </>
      }
    >
      {message && <p>{message}</p>}
      {error && (
        <div className="banner danger" role="alert">
          {error}
        </div>
      )}
      <input
        ref={input}
        className="text-input"
        value={value}
        placeholder={placeholder}
        aria-label={typeof title === "string" ? title : undefined}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            submit();
          }
        }}
      />
    </ModalShell>
  );
}
