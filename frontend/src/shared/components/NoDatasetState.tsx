import { FileUp } from "lucide-react";
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { sendEmptyStateShown } from "../usage";

interface Props {
  screen: string;
  to?: string;
  onUpload?: () => void;
  secondary?: React.ReactNode;
  trackShown?: boolean;
}

/** Shown where a page needs a dataset and the project has none active. */
export function NoDatasetState({ screen, to = "/", onUpload, secondary, trackShown = true }: Props) {
  const navigate = useNavigate();
  useEffect(() => {
    if (trackShown) sendEmptyStateShown(screen, "no_dataset");
  }, [screen, trackShown]);
  return (
    <div className="empty-state">
      <FileUp aria-hidden size={32} />
      <h2>No files in this project yet</h2>
      <p>Upload a file to use this page.</p>
      <div className="empty-state-actions">
        <button type="button" className="btn primary" onClick={() => (onUpload ? onUpload() : navigate(to))}>
          Upload dataset
        </button>
        {secondary}
      </div>
    </div>
  );
}
