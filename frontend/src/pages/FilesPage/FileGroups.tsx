import { FileSpreadsheet } from "lucide-react";
import type { ReactNode } from "react";
import { countText, foldedText, unfoldedText, type FilesDataset, type FilesFile, type Group } from "./fileRules";

/** The card grid: datasets alone or under their file, files still waiting for an import, and the folded merge steps. */
export function FileGroups({
  groups,
  waiting,
  folded,
  showSteps,
  toggleSteps,
  card,
  openFile,
}: {
  groups: Group[];
  waiting: Array<{ file: FilesFile; waiting: number }>;
  folded: number;
  showSteps: boolean;
  toggleSteps: () => void;
  card: (d: FilesDataset) => ReactNode;
  openFile: (fileId: string | number, tab?: string) => void;
}) {
  return (
    <>
      {folded > 0 && (
        <div className="files-folded muted">
          <span>{showSteps ? unfoldedText(folded) : foldedText(folded)}</span>
          <button type="button" className="btn small ghost" onClick={toggleSteps}>
            {showSteps ? "Fold them away" : "Show intermediate steps"}
          </button>
        </div>
      )}
      <ul className="files-grid">
        {groups.map((g) =>
          g.kind === "single" ? (
            card(g.dataset)
          ) : (
            <li key={`file-${g.file.id}`} className="file-group">
              <button type="button" className="file-group-head" title={g.file.source_path ?? undefined} onClick={() => openFile(g.file.id)}>
                <FileSpreadsheet size={16} />
                <span className="file-group-name">{g.file.display_name}</span>
                <span className="muted">{countText(g.datasets.length, "sheet", "sheets")}</span>
              </button>
              <ul className="files-grid nested">{g.datasets.map(card)}</ul>
            </li>
          ),
        )}
        {waiting.map(({ file, waiting: n }) => (
          <li key={`waiting-${file.id}`} className="dataset-card not-imported">
            <button type="button" className="dataset-card-open" title={file.source_path ?? undefined} onClick={() => openFile(file.id, "sheets")}>
              <span className="dataset-card-name">{file.display_name}</span>
            </button>
            <p className="muted">Not imported yet</p>
            <span className="badge files-badge info">{countText(n, "sheet to import", "sheets to import")}</span>
          </li>
        ))}
      </ul>
    </>
  );
}
