import { useNavigate } from "react-router";
import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

/** Until the welcome tour is built, it only leads on to the projects. */
export default function WelcomePage() {
  const navigate = useNavigate();
  return (
    <div className="first-run">
      <PageNotBuilt title="Welcome" />
      <div className="empty-state-actions centered-row">
        <button type="button" className="btn primary" onClick={() => navigate("/", { replace: true })}>
          Continue to your projects
        </button>
      </div>
    </div>
  );
}
