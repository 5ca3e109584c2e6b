import { lazy, Suspense, type ComponentType } from "react";
import { SkeletonBars } from "../../shared/components/Spinner";
import type { FileRecord } from "./fileDetailRules";

// The links panel is shared with the Files page; it mounts once its module is present.
const modules = import.meta.glob<{ LinksPanel?: ComponentType<Record<string, unknown>> }>("../../shared/links/index.ts");
const load = Object.values(modules)[0];
const LinksPanel = load ? lazy(async () => ({ default: ((await load()).LinksPanel ?? (() => null)) as ComponentType<Record<string, unknown>> })) : null;

/** The project's links that touch this file's datasets. */
export function LinksTab({ file }: { file: FileRecord }) {
  const note = file.datasets.find((d) => d.hidden_note)?.hidden_note;
  return (
    <div className="links-tab">
      {note && <p className="muted">{note}</p>}
      {LinksPanel ? (
        <Suspense fallback={<SkeletonBars label="Loading links…" bars={3} />}>
          <LinksPanel projectId={file.project_id} datasetIds={file.datasets.map((d) => d.id)} />
        </Suspense>
      ) : (
        <div className="empty-state">
          <h2>No links yet</h2>
          <p>ORVEN looks for shared columns with your other files as they are imported.</p>
        </div>
      )}
    </div>
  );
}
