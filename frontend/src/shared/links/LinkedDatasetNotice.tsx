import { Banner } from "../components/Banner";
import { useActiveProject } from "../project/ActiveProjectContext";
import { listAnd } from "./sentences";
import type { DatasetId } from "./types";

export interface LinkSource {
  id: DatasetId;
  display_name: string;
}

/**
 * Shown on pages that change data when the dataset was built by a link: the
 * edits belong in the files it was built from. Opening a source makes it the
 * active dataset unless the page handles it.
 */
export function LinkedDatasetNotice({ linkedFrom, onOpen }: { linkedFrom: LinkSource[]; onOpen?: (source: LinkSource) => void }) {
  const { setActiveDataset } = useActiveProject();
  if (linkedFrom.length === 0) return null;
  const open = onOpen ?? ((s: LinkSource) => setActiveDataset(s.display_name));
  return (
    <Banner variant="info">
      <p>This dataset is linked from {listAnd(linkedFrom.map((s) => s.display_name))}. Edit the data there instead.</p>
      <div className="links-actions">
        {linkedFrom.map((s) => (
          <button key={String(s.id)} type="button" className="btn small" onClick={() => open(s)}>
            Open {s.display_name}
          </button>
        ))}
      </div>
    </Banner>
  );
}
