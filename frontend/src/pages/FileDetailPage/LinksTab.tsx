import { LinksPanel } from "../../shared/links";
import { hiddenNoteText, type FileRecord } from "./fileDetailRules";
import { FileLinkActions } from "./FileLinkActions";

/** The project's links that touch this file's datasets. */
export function LinksTab({ file }: { file: FileRecord }) {
  const note = hiddenNoteText(file.datasets.find((d) => hiddenNoteText(d.hidden_note))?.hidden_note);
  return (
    <div className="links-tab">
      {note && <p className="muted">{note}</p>}
      <LinksPanel projectId={file.project_id} datasetIds={file.datasets.map((d) => d.id)} />
      <FileLinkActions projectId={file.project_id} datasetIds={file.datasets.map((d) => d.id)} />
    </div>
  );
}
