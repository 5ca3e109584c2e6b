import { Upload } from "lucide-react";
import { useNavigate } from "react-router";
import { Backdrop } from "../../shared/backdrop/Backdrop";
import type { PageProps } from "../../shared/project/pageProps";
import { ProjectsHeader } from "../../shared/project/ProjectsHeader";
import { useStartProjectFromFile } from "../../shared/project/useStartProjectFromFile";
import { BackgroundSetupCard } from "../../shared/setup/BackgroundSetupCard";
import "./WelcomePage.css";

export const NO_DEMOS_TEXT = "Demo datasets aren't available right now: head to Projects to upload your own data instead.";

/** Where a new install lands after the set-up: start from a file of one's own, or go on to the projects. */
export default function WelcomePage({ setActiveProject }: Partial<PageProps>) {
  const navigate = useNavigate();
  const startFromFile = useStartProjectFromFile(setActiveProject);
  return (
    <div className="welcome-page">
      <Backdrop />
      <div className="welcome-body">
        <ProjectsHeader />
        <section className="welcome-upload">
          <button type="button" className="btn primary" onClick={() => void startFromFile()}>
            <Upload aria-hidden size={16} />
            Upload your own data
          </button>
        </section>
        <BackgroundSetupCard />
        <section className="welcome-demos" aria-label="Demo datasets">
          <p className="muted">{NO_DEMOS_TEXT}</p>
        </section>
        <button type="button" className="btn" onClick={() => void navigate("/")}>
          Go to Projects
        </button>
      </div>
    </div>
  );
}
