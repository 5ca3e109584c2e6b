import { Sheet } from "lucide-react";
import { Link } from "react-router";
import { Logo } from "../../shared/components/Logo";
import { usePageHelpDock } from "../../shared/hints/PageHelpDock";
import { isBetaRoute } from "../../shared/platform/routeTable";
import { isMacPlatform } from "../../shared/display/zoom";
import { isShell } from "../../shared/shell/bridge";
import { DatasetPicker } from "../../shared/project/DatasetPicker";
import { OfflineBadge } from "./OfflineBadge";
import { ActivityBell } from "../notices/ActivityBell";
import { FlaggedValuesChip, useDatasetId } from "../notices/FlaggedValuesChip";
import { useHoldToResetMotion, WindowControls } from "./WindowControls";

export const BETA_CHIP_TITLE =
  "AI Chat is in beta. ORVEN can make mistakes. Check the rows behind an answer before relying on it.";

interface Props {
  gateMode: boolean;
  title?: string;
  path: string;
  activeProject?: string | null;
  activeDataset?: string | null;
}

function MacSpacer() {
  const hold = useHoldToResetMotion();
  return (
    <div className="mac-spacer" {...hold.handlers}>
      {hold.notice && <span className="titlebar-indicator" role="status">Reduced motion reset</span>}
    </div>
  );
}

/** The 32 px bar that doubles as the frameless window's drag region. */
export function TitleBar({ gateMode, title, path, activeProject, activeDataset }: Props) {
  const dock = usePageHelpDock();
  const mac = isMacPlatform();
  const showTitle = !gateMode && Boolean(title);
  const identity = (
    <div className="titlebar-identity">
      {showTitle ? (
        <>
          <span className="titlebar-title">{title}</span>
          <div className="page-help-dock no-drag" ref={dock.setDockNode} />
          {isBetaRoute(path) && (
            <span className="chip beta no-drag" title={BETA_CHIP_TITLE}>
              Beta
            </span>
          )}
        </>
      ) : (
        <span className="titlebar-brand">
          <Logo size={16} />
          <span className="wordmark">ORVEN</span>
        </span>
      )}
    </div>
  );
  const status = (
    <div className="titlebar-status">
      <OfflineBadge gateMode={gateMode} />
      {!gateMode && activeProject && <TitleBarNotices projectId={activeProject} dataset={activeDataset ?? null} />}
      {!gateMode && activeProject && <DatasetPicker />}
      {!gateMode && activeProject && activeDataset && (
        <Link
          className="btn small no-drag"
          to={`/sheets/${encodeURIComponent(activeDataset)}`}
          title="Open this dataset in Sheets"
          aria-label="Open in Sheets"
        >
          <Sheet aria-hidden size={14} />
          Sheets
        </Link>
      )}
    </div>
  );
  const controls = isShell() && !mac ? <WindowControls /> : null;
  return (
    <header className="titlebar" data-region="titlebar" data-orven-drag-region="deep">
      {mac ? (
        <>
          <MacSpacer />
          {identity}
          {status}
        </>
      ) : (
        <>
          {identity}
          {status}
          {controls}
        </>
      )}
    </header>
  );
}

/** The flagged-values chip and the activity bell, while a project is open. */
function TitleBarNotices({ projectId, dataset }: { projectId: string; dataset: string | null }) {
  const datasetId = useDatasetId(projectId, dataset);
  return (
    <>
      {dataset && <FlaggedValuesChip datasetId={datasetId} />}
      <ActivityBell />
    </>
  );
}
