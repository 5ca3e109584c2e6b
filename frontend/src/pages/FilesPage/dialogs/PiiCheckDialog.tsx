import { useRef } from "react";
import { columnDisplayName } from "../../../shared/format/columnNames";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import { PiiBadge, type PiiFlag } from "../../../shared/pii";
import { countText } from "../fileRules";

/** Asked before a CSV export of a dataset the on-device scan flagged. */
export function PiiCheckDialog({
  name,
  flags,
  onCancel,
  onDeidentify,
  onExport,
}: {
  name: string;
  flags: PiiFlag[];
  onCancel: () => void;
  onDeidentify: () => void;
  onExport: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <ModalShell
      title="This export may include personal information"
      onClose={onCancel}
      initialFocusRef={cancel}
      footer={
        <>
          <button ref={cancel} type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn" onClick={onDeidentify}>
            Generate de-identified copy…
          </button>
          <button type="button" className="btn primary" onClick={onExport}>
            Export anyway
          </button>
        </>
      }
    >
      <p>
        ORVEN's on-device scan flagged {countText(flags.length, "column", "columns")} in “{name}” as possibly identifying. Exporting includes this data
        as-is: ORVEN never redacts automatically.
      </p>
      <ul className="pii-check-list">
        {flags.map((f) => (
          <li key={f.column_name}>
            <span>{columnDisplayName(f.column_name)}</span> <PiiBadge flag={f} />
          </li>
        ))}
      </ul>
    </ModalShell>
  );
}
