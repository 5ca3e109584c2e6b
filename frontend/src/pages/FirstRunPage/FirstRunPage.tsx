import { PageNotBuilt } from "../../shared/components/PageNotBuilt";
import "./FirstRunPage.css";

interface Props {
  onGetStarted?: () => void;
  onSkip?: () => void;
}

/** Until the guided first run is built, the user can only skip straight to the projects. */
export default function FirstRunPage({ onSkip }: Props) {
  return (
    <div className="first-run">
      <PageNotBuilt title="Welcome to ORVEN" />
      {onSkip && (
        <div className="empty-state-actions centered-row">
          <button type="button" className="btn primary" onClick={onSkip}>
            Skip setup
          </button>
        </div>
      )}
    </div>
  );
}
