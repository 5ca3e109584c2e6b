import { X } from "lucide-react";
import { useEffect } from "react";
import { IconButton, PrimaryButton, SecondaryButton } from "../components/Buttons";
import { needsChoice, type DatasetFlag, type FlagFixAction } from "./flagTypes";
import "./flags.css";

export const LINKED_DATASET_TEXT = "This dataset is linked. Edit the data there instead.";

export interface FlaggedValuePopoverProps {
  /** The flags of one cell. */
  flags: DatasetFlag[];
  /** A linked dataset is edited in its sources, so nothing is offered here. */
  linked?: boolean;
  /** Whether a fix or dismissal of this cell is under way. */
  busy?: boolean;
  /** Which side of the cell the popover opens on; the grid decides by the cell's half. */
  side?: "left" | "right";
  onFix: (flag: DatasetFlag, action?: FlagFixAction) => void;
  onDismiss: (flag: DatasetFlag) => void;
  onClose?: () => void;
}

/** "Flagged value": each flag of a cell with its reason, its fix and its dismissal. */
export function FlaggedValuePopover({ flags, linked = false, busy = false, side = "right", onFix, onDismiss, onClose }: FlaggedValuePopoverProps) {
  useEffect(() => {
    if (!onClose) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  return (
    <div className={`flag-popover flag-popover-${side}`} role="dialog" aria-label="Flagged value">
      <div className="flag-popover-head">
        <strong>Flagged value</strong>
        {onClose && (
          <IconButton label="Close" onClick={onClose}>
            <X size={14} aria-hidden />
          </IconButton>
        )}
      </div>
      {linked && <p className="flag-popover-note">{LINKED_DATASET_TEXT}</p>}
      <ul className="flag-popover-list">
        {flags.map((flag) => (
          <li key={`${flag.rule_id}:${flag.row_key}:${flag.column}`}>
            <p>{flag.reason}</p>
            {!linked && (
              <div className="flag-popover-actions">
                {flag.fix_op &&
                  (needsChoice(flag) ? (
                    <>
                      <PrimaryButton size="sm" disabled={busy} onClick={() => onFix(flag, "cap")}>
                        Cap extreme value
                      </PrimaryButton>
                      <SecondaryButton size="sm" disabled={busy} onClick={() => onFix(flag, "drop")}>
                        Remove this row
                      </SecondaryButton>
                    </>
                  ) : (
                    <PrimaryButton size="sm" loading={busy} loadingText="Fixing…" onClick={() => onFix(flag)}>
                      Fix
                    </PrimaryButton>
                  ))}
                <SecondaryButton size="sm" disabled={busy} onClick={() => onDismiss(flag)}>
                  Dismiss
                </SecondaryButton>
              </div>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
