import { useNavigate } from "react-router";
import { ACTIVE_PROJECT_KEY, ACTIVE_PROJECT_NAME_KEY } from "../../../shared/project/projectKeys";
import { writeStored } from "../../../shared/storage";

/**
 * The result of bringing a project in (an import or a merge): its lines, and
 * "Go to project →", which remembers the project as the active one and goes to "/".
 */
export function ProjectResult({ lines, projectId, projectName }: { lines: string[]; projectId?: string; projectName?: string }) {
  const navigate = useNavigate();
  return (
    <div role="status">
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      {projectId && (
        <button
          type="button"
          className="link-button"
          onClick={() => {
            writeStored(ACTIVE_PROJECT_KEY, projectId);
            writeStored(ACTIVE_PROJECT_NAME_KEY, projectName ?? "");
            void navigate("/");
          }}
        >
          Go to project →
        </button>
      )}
    </div>
  );
}
