import { useQuery } from "@tanstack/react-query";
import { api, queryClient } from "../api";
import { ModalShell } from "../overlay/ModalShell";

export interface CheckItem {
  id: string;
  title: string;
  detail: string;
  action?: string | null;
  source: string;
}
export interface CheckReply {
  dataset: string;
  blocked: CheckItem[];
  concerns: CheckItem[];
  clear: CheckItem[];
  unchecked: CheckItem[];
}

export const UNREADABLE_TEXT = "ORVEN could not read its records for this dataset, so it has nothing to tell you either way. The export still works.";

function Item({ item }: { item: CheckItem }) {
  return (
    <li>
      <strong>{item.title}</strong>
      <p>{item.detail}</p>
      {item.action && <p>{item.action}</p>}
      <p className="janitor-muted">Read from {item.source}</p>
    </li>
  );
}

/** "Before you export": what is on record about the dataset, before an export runs. */
export function ExportCheckDialog({
  datasetName,
  datasetId,
  carriesRows,
  exportLabel,
  onExport,
  onCancel,
}: {
  datasetName: string;
  datasetId: string | null;
  carriesRows: boolean;
  exportLabel: string;
  onExport: () => void;
  onCancel: () => void;
}) {
  const check = useQuery(
    {
      queryKey: ["export-check", datasetName, datasetId, carriesRows],
      queryFn: () =>
        api.post("/export/defensibility", {
          body: { dataset_name: datasetName, project_id: "", answers: [], carries_rows: carriesRows, ...(datasetId ? { dataset_id: datasetId } : {}) },
        }),
    },
    queryClient,
  );
  // An unreadable reply is shown as such; the export still works.
  const reply = check.isSuccess ? (check.data ?? null) : null;
  const state: { phase: "reading" } | { phase: "unreadable" } | { phase: "done"; reply: CheckReply } = check.isPending
    ? { phase: "reading" }
    : reply
      ? { phase: "done", reply }
      : { phase: "unreadable" };
  const blocked = state.phase === "done" && state.reply.blocked.length > 0;
  return (
    <ModalShell
      title="Before you export"
      onClose={onCancel}
      testId="export-check-dialog"
      footer={
        <>
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={blocked || state.phase === "reading"} onClick={onExport}>
            {exportLabel}
          </button>
        </>
      }
    >
      {state.phase === "reading" && <p>Reading what ORVEN recorded…</p>}
      {state.phase === "unreadable" && <p>{UNREADABLE_TEXT}</p>}
      {state.phase === "done" && (
        <>
          <p>
            {blocked
              ? "What ORVEN has on record about this analysis. This export cannot be made."
              : "What ORVEN has on record about this analysis. Nothing here stops the export."}
          </p>
          <p>Checked against: {state.reply.dataset || datasetName}.</p>
          {blocked && (
            <ul role="alert">
              {state.reply.blocked.map((i) => (
                <Item key={i.id} item={i} />
              ))}
            </ul>
          )}
          {state.reply.concerns.length > 0 && (
            <>
              <p>Worth checking before you share this</p>
              <ul>
                {state.reply.concerns.map((i) => (
                  <Item key={i.id} item={i} />
                ))}
              </ul>
            </>
          )}
          {!blocked && state.reply.concerns.length === 0 && <p>Nothing on record counts against this analysis.</p>}
          {state.reply.clear.length > 0 && (
            <p>
              {state.reply.clear.length} check{state.reply.clear.length === 1 ? "" : "s"} found nothing to flag: {state.reply.clear.map((i) => i.title).join(", ")}
            </p>
          )}
          {state.reply.unchecked.length > 0 && (
            <p>
              {state.reply.unchecked.length} not checked: ORVEN has no record either way, which is neither a pass nor a fail: {state.reply.unchecked.map((i) => i.title).join(", ")}
            </p>
          )}
        </>
      )}
    </ModalShell>
  );
}
