import { LinksPanel } from "../../shared/links";
import type { FileRecord } from "./fileDetailRules";

/** The project's links that touch this file's datasets. */
export function LinksTab({ file }: { file: FileRecord }) {
  const note = file.datasets.find((d) => d.hidden_note)?.hidden_note;
  return (
    <div className="links-tab">
      {note && <p className="muted">{note}</p>}
      <LinksPanel projectId={file.project_id} datasetIds={file.datasets.map((d) => d.id)} />
    </div>
  );
}
