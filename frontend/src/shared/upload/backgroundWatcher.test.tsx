import { screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders } from "../../test/renderWithProviders";
import { ActiveProjectContext, type ActiveProjectState } from "../project/ActiveProjectContext";
import { ACTIVE_JOB_KEY } from "./activeJob";
import { useBackgroundJobWatcher } from "./useBackgroundJobWatcher";

let backend: FakeBackend;
const setActiveDataset = vi.fn();
const project: ActiveProjectState = {
  activeProject: "p1",
  activeProjectName: "Field survey",
  activeDataset: null,
  isProjectSwitching: false,
  setActiveProject: () => {},
  onDatasetLoaded: () => {},
  setActiveDataset,
};

function Watcher({ path }: { path: string }) {
  useBackgroundJobWatcher(path);
  return null;
}

const render = (path: string) =>
  renderWithProviders(
    <ActiveProjectContext.Provider value={project}>
      <Watcher path={path} />
    </ActiveProjectContext.Provider>,
  );

beforeEach(() => {
  localStorage.clear();
  setActiveDataset.mockReset();
  backend = installFakeBackend();
});

describe("an upload that finishes while another page is shown", () => {
  it("announces the dataset, makes it active and forgets the job", async () => {
    localStorage.setItem(ACTIVE_JOB_KEY, JSON.stringify({ job_id: "j5", project_id: "p1" }));
    backend.on("GET", "/jobs/j5", ok({ kind: "upload", status: "complete", result: { dataset_name: "sales", display_name: "sales", encoding_notice: "Read with a guessed encoding" } }));
    render("/files");
    expect(await screen.findByText("Dataset ready: sales. Read with a guessed encoding")).toBeInTheDocument();
    expect(setActiveDataset).toHaveBeenCalledWith("sales");
    expect(localStorage.getItem(ACTIVE_JOB_KEY)).toBeNull();
  });

  it("announces the copy a Quick Clean made, stored with its kind or before records named one", async () => {
    for (const record of [{ job_id: "j5", kind: "quick_clean", project_id: "p1", from_dataset: "sales" }, { job_id: "j5", project_id: "p1", from_dataset: "sales" }]) {
      localStorage.setItem(ACTIVE_JOB_KEY, JSON.stringify(record));
      backend.on("GET", "/jobs/j5", ok({ kind: "quick_clean", status: "complete", result: { dataset_id: "d2", dataset_name: "sales_clean", op_id: "o1", summary: {} } }));
      const { unmount } = render("/files");
      expect(await screen.findByText(/^Dataset ready: sales_\u200bclean$/)).toBeInTheDocument();
      expect(localStorage.getItem(ACTIVE_JOB_KEY)).toBeNull();
      unmount();
    }
  });

  it("reports a failed job", async () => {
    localStorage.setItem(ACTIVE_JOB_KEY, JSON.stringify({ job_id: "j5", project_id: "p1" }));
    backend.on("GET", "/jobs/j5", ok({ kind: "upload", status: "failed" }));
    render("/files");
    expect(await screen.findByText("A background task failed. Please try again.")).toBeInTheDocument();
    expect(localStorage.getItem(ACTIVE_JOB_KEY)).toBeNull();
  });

  it("leaves the job to the upload page while it is shown", async () => {
    localStorage.setItem(ACTIVE_JOB_KEY, JSON.stringify({ job_id: "j5", project_id: "p1" }));
    backend.on("GET", "/jobs/j5", ok({ kind: "upload", status: "complete", result: { dataset_name: "sales" } }));
    fakeClock();
    render("/");
    // A whole poll interval of the page's time passes without a read.
    await elapse(5_000);
    expect(backend.calls("GET", "/jobs/j5")).toHaveLength(0);
    await waitFor(() => expect(localStorage.getItem(ACTIVE_JOB_KEY)).not.toBeNull());
  });
});
