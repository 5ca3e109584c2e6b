import { useState } from "react";
import { useNavigate } from "react-router";
import { api } from "../../shared/api";
import { seedDemo, useDemoLibrary } from "../../shared/demo";
import { dismissHint } from "../../shared/hints/hintStore";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { useOverlay } from "../../shared/overlay/OverlayContext";
import { useActiveProject } from "../../shared/project/ActiveProjectContext";
import { useStartProjectFromFile } from "../../shared/project/useStartProjectFromFile";
import { useToast } from "../../shared/toast/ToastContext";
import { sendTourCompleted, sendTourSkipped } from "../../shared/usage/events";
import "../../shared/keyboard/keyboard.css";

export interface TourStop {
  id: string;
  path: string | null;
  title: string;
  body: string;
}

export const TOUR_STOPS: TourStop[] = [
  { id: "upload", path: "/", title: "Start with a file", body: "Drop a spreadsheet, or pick a demo. ORVEN copies your file and never changes the original." },
  { id: "file-detail", path: null, title: "What ORVEN found", body: "This is what ORVEN read from your file: columns, types, and anything that looks wrong." },
  { id: "chat", path: "/chat", title: "Ask in plain English", body: "Ask a question about your data. A gold Verified badge means ORVEN checked the answer against your rows." },
  { id: "statistics", path: "/describe", title: "Look before you model", body: "Statistics builds your Table 1 without code, and says so when a test does not fit." },
  { id: "dashboards", path: "/dashboards", title: "Keep and hand over the work", body: "Charts, Dashboards and the Full Dataset Report turn this into files you can send to someone." },
  { id: "sheets", path: "/dashboards", title: "Prepare data without Excel", body: "Edit data like a spreadsheet from the Sheets icon in the top bar. Changes are recorded and undoable." },
  { id: "help", path: "/dashboards", title: "Help is always here", body: "Press ? for shortcuts. Every page keeps its own hint. Replay this tour from Settings." },
];

/** The stop indexes still shown: stop 1 drops out when the demo has no file page. */
export function visibleStops(skipFileStop: boolean): number[] {
  return TOUR_STOPS.map((_, i) => i).filter((i) => !(skipFileStop && i === 1));
}

/** The seven-stop product tour (overlay "tour"). */
export function ProductTour() {
  const overlay = useOverlay();
  if (!overlay.isOverlayOpen("tour")) return null;
  return <TourDialog close={() => overlay.closeOverlay("tour")} />;
}

function TourDialog({ close }: { close: () => void }) {
  const navigate = useNavigate();
  const project = useActiveProject();
  const demos = useDemoLibrary();
  const { toast, update } = useToast();
  const startFromFile = useStartProjectFromFile(project.setActiveProject);
  const [index, setIndex] = useState(0);
  const [fileId, setFileId] = useState<string | null>(null);
  const [skipFile, setSkipFile] = useState(false);
  const [seeding, setSeeding] = useState(false);
  const stops = visibleStops(skipFile);
  const total = TOUR_STOPS.length;
  const stop = TOUR_STOPS[index];
  const lastVisible = stops[stops.length - 1];

  const goTo = (i: number, file: string | null = fileId) => {
    setIndex(i);
    const s = TOUR_STOPS[i];
    if (i === 1 && file) void navigate(`/files/${encodeURIComponent(file)}`);
    else if (s.path) void navigate(s.path);
  };
  const finish = (seen: number) => {
    void dismissHint("tour");
    sendTourCompleted(seen, total);
    close();
  };
  const skip = () => {
    void dismissHint("tour");
    sendTourSkipped(index, total);
    close();
  };
  const next = () => {
    const pos = stops.indexOf(index);
    if (index === lastVisible || pos < 0) return finish(stops.length);
    goTo(stops[pos + 1]);
  };
  const back = () => {
    const pos = stops.indexOf(index);
    if (pos > 0) goTo(stops[pos - 1]);
  };

  const sample = async () => {
    const type = demos.types[0];
    if (!type) return;
    setSeeding(true);
    try {
      await seedDemo(type, "small", {
        toast,
        update,
        open: (proj, datasetName) => {
          void (async () => {
            let found: string | null = null;
            try {
              const list = await api.get("/projects/{project_id}/datasets", { params: { path: { project_id: proj.id } } });
              const d = Array.isArray(list) ? list.find((x) => x.display_name === datasetName) : undefined;
              found = d?.file_id ? String(d.file_id) : null;
            } catch {
              found = null;
            }
            project.setActiveProject({ id: proj.id, name: proj.name });
            if (found) {
              setFileId(found);
              goTo(1, found);
            } else {
              setSkipFile(true);
              goTo(2, null);
            }
          })();
        },
      });
    } finally {
      setSeeding(false);
    }
  };

  const ownFile = () => {
    finish(1);
    void startFromFile();
  };

  const first = index === 0;
  return (
    <ModalShell
      title={`Product tour, step ${index + 1} of ${total}: ${stop.title}`}
      onClose={skip}
      footer={
        <>
          <button type="button" className="btn ghost" onClick={skip}>
            Skip tour
          </button>
          {first ? (
            <>
              <button type="button" className="btn secondary" onClick={ownFile}>
                I have my own file
              </button>
              <button type="button" className="btn primary" disabled={!demos.loaded || demos.types.length === 0 || seeding} onClick={() => void sample()}>
                {seeding ? "Setting up the demo…" : "Show me with sample data"}
              </button>
            </>
          ) : (
            <>
              <button type="button" className="btn secondary" onClick={back}>
                Back
              </button>
              <button type="button" className="btn primary" onClick={next}>
                {index === lastVisible ? "Finish" : "Next"}
              </button>
            </>
          )}
        </>
      }
    >
      <p className="tour-step">
        Step {index + 1} of {total}
      </p>
      <h3>{stop.title}</h3>
      <p>{stop.body}</p>
    </ModalShell>
  );
}
