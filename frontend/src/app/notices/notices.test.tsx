import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HealthData } from "../../shared/backend/healthData";
import { EnrichmentProvider } from "../../shared/enrichment/EnrichmentContext";
import { registerFileReceiver, resetHandOverForTests } from "../../shared/upload/handOver";
import { HEALTHY } from "../../test/fakeApp";
import { installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { BackgroundWorkStatus } from "./BackgroundWorkStatus";
import { DeepRunAnnouncer, DeepRunChip, DeepRunProvider } from "./DeepRun";
import { SystemBanners } from "./SystemBanners";
import { useSupervisorNotice } from "./useFrameToasts";
import { WindowFileDrop } from "./WindowFileDrop";

afterEach(() => {
  sessionStorage.clear();
  resetHandOverForTests();
  vi.useRealTimers();
});


describe("system banners", () => {
  it("stores a reduced-mode dismissal by capability and holds the banner's bottom edge while shown", async () => {
    const backend = installFakeBackend();
    backend.on("GET", "/system/extensions", ok({ degraded: [{ capability: "b", message: "B is off." }, { capability: "a", message: "A is off." }] }));
    renderWithProviders(<SystemBanners health={HEALTHY} degradedEnabled />);
    expect(await screen.findByText("Some features are running in a reduced mode.")).toBeInTheDocument();
    expect(document.documentElement.style.getPropertyValue("--app-banner-bottom")).not.toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(localStorage.getItem("orven-degraded-dismissed")).toBe("a,b");
    expect(screen.queryByText("Some features are running in a reduced mode.")).not.toBeInTheDocument();
    expect(document.documentElement.style.getPropertyValue("--app-banner-bottom")).toBe("");
  });

  it("forgets the dismissal once nothing is degraded", async () => {
    localStorage.setItem("orven-degraded-dismissed", "a");
    const backend = installFakeBackend();
    backend.on("GET", "/system/extensions", ok({ degraded: [] }));
    renderWithProviders(<SystemBanners health={HEALTHY} degradedEnabled />);
    await waitFor(() => expect(localStorage.getItem("orven-degraded-dismissed")).toBeNull());
  });

  it("reports a save that the disk refused", async () => {
    const backend = installFakeBackend();
    backend.on("POST", "/system/checkpoint", () =>
      new Response(JSON.stringify({ success: false, error: "IO Error: No space left on device" }), { status: 500 }),
    );
    renderWithProviders(<SystemBanners health={{ ...HEALTHY, wal_stalled: { wal_bytes: 4096, consecutive_failures: 2 } }} degradedEnabled={false} />);
    fireEvent.click(screen.getByRole("button", { name: "Try saving now" }));
    expect(await screen.findByText("Still could not save: there is not enough disk space. Free up some room and try again.")).toBeInTheDocument();
  });
});

describe("background work in the sidebar", () => {
  it("shows a failed job and opens its details in Settings", async () => {
    const backend = installFakeBackend();
    backend
      .on("GET", "/enrichment/queue", ok([{ job_id: "j1", job_type: "data_health_precompute", status: "error", project_id: "p1", dataset_name: "s", error: "Out of memory" }]))
      .on("GET", "/enrichment/queue/progress", ok({ total: 1, done: 0, remaining: 0, errored: 1 }));
    renderWithProviders(
      <EnrichmentProvider activeProjectId="p1" activeDataset="s">
        <BackgroundWorkStatus projectId="p1" collapsed={false} />
      </EnrichmentProvider>,
    );
    const button = await screen.findByRole("button", { name: "1 job failed" });
    expect(button).toHaveAttribute("title", "Out of memory");
    fireEvent.click(button);
    expect(localStorage.getItem("orven-settings-tab")).toBe("Background Processing");
    expect(routerLocation()).toEqual({ pathname: "/settings", search: "", state: { tab: "Background Processing", scrollTo: "queue-errors" } });
  });

  it("runs one job now and says why it still waits", async () => {
    const backend = installFakeBackend();
    backend
      .on("GET", "/enrichment/queue", ok([{ job_id: "j1", job_type: "data_health_precompute", status: "pending", project_id: "p1", dataset_name: "s" }]))
      .on("GET", "/enrichment/queue/progress", ok({ total: 1, remaining: 1, pending: 1 }))
      .on("POST", "/enrichment/process", ok({ processed: 0, pending_reasons: { engine_unreachable: 1 } }));
    renderWithProviders(
      <EnrichmentProvider activeProjectId="p1" activeDataset="s">
        <BackgroundWorkStatus projectId="p1" collapsed={false} />
      </EnrichmentProvider>,
    );
    expect(await screen.findByText("Will run when you pause (1 job)")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    expect(await screen.findByText("1 job is waiting for the AI engine to be ready.")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/enrichment/process")[0].body))).toEqual({ max_jobs: 1 });
  });
});

describe("background work polling", () => {
  const waiting = Array.from({ length: 10 }, (_, i) => ({ job_id: `j${i}`, job_type: "column_descriptions", status: "pending", project_id: "p1", dataset_name: "s", pending_reason: "engine_unreachable" }));
  const reads = async (queue: unknown[], ms: number) => {
    vi.useFakeTimers();
    const backend = installFakeBackend();
    backend
      .on("GET", "/enrichment/queue", () => ok(queue))
      .on("GET", "/enrichment/queue/progress", () => ok({ total: queue.length, remaining: queue.length, pending: queue.length, running: 0 }));
    const { unmount } = renderWithProviders(
      <EnrichmentProvider activeProjectId="p1" activeDataset="s">
        <BackgroundWorkStatus projectId="p1" collapsed={false} />
      </EnrichmentProvider>,
    );
    for (let t = 0; t < ms; t += 500) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(500);
      });
    }
    const n = backend.calls("GET", "/enrichment/queue").length;
    unmount();
    return n;
  };

  it("slows to one read in 8 s while jobs only wait for an engine, and keeps 4 s while one runs", async () => {
    // 0, 4, 8, 12 s, then every 8 s: 17 reads in two minutes, not 30.
    expect(await reads(waiting, 120_000)).toBeLessThanOrEqual(17);
    const running = [{ ...waiting[0], status: "running" }, ...waiting.slice(1)];
    expect(await reads(running, 120_000)).toBeGreaterThanOrEqual(29);
  });
});

describe("Deep Analysis chip and announcer", () => {
  it("shows the live run and announces it once when it completes, not runs complete at load", async () => {
    const runs = [
      [
        { run_id: "r1", status: "running", project_id: "p1", dataset_name: "s", target_label: "Income" },
        { run_id: "r0", status: "complete", project_id: "p1", dataset_name: "s" },
      ],
      [
        { run_id: "r1", status: "complete", project_id: "p1", dataset_name: "s", target_label: "Income" },
        { run_id: "r0", status: "complete", project_id: "p1", dataset_name: "s" },
      ],
    ];
    let listCalls = 0;
    const backend = installFakeBackend();
    backend
      .on("GET", "/automl/deep", () => ok({ runs: runs[Math.min(listCalls++, 1)] }))
      .on("GET", "/automl/deep/r1", ok({ percent: 42, stage_label: "Trying models", champion: { cv_score: 0.81234, cv_metric: "r2" } }));
    renderWithProviders(
      <DeepRunProvider dataset="s">
        <DeepRunChip collapsed={false} />
        <DeepRunAnnouncer projectId="p1" dataset="s" />
      </DeepRunProvider>,
    );
    expect(await screen.findByText("Trying models · 42%")).toBeInTheDocument();
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    // The toast offers line breaks inside long numbers with zero-width spaces.
    await waitFor(() => expect(document.body.textContent?.replace(/\u200b/g, "")).toContain("Deep Analysis found a model for Income: R² 0.812 (s)View results"));
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(backend.calls("GET", "/automl/deep")).toHaveLength(3));
    expect(screen.getAllByText(/Deep Analysis found a model/)).toHaveLength(1);
    expect(screen.queryByText(/r0/)).not.toBeInTheDocument();
    expect(screen.queryByText("Trying models · 42%")).not.toBeInTheDocument();
  });

  it("stays hidden while the runs cannot be read", async () => {
    const backend = installFakeBackend();
    renderWithProviders(
      <DeepRunProvider dataset="s">
        <DeepRunChip collapsed={false} />
      </DeepRunProvider>,
    );
    await waitFor(() => expect(backend.calls("GET", "/automl/deep")).toHaveLength(1));
    expect(screen.queryByTestId("deep-run-chip")).not.toBeInTheDocument();
  });
});

function Supervisor({ health }: { health: HealthData }) {
  useSupervisorNotice(health);
  return null;
}

describe("engine supervisor notice", () => {
  it("announces a report once a page session, even after a remount", async () => {
    installFakeBackend();
    const health = { ...HEALTHY, ollama_supervisor: { id: "s1", action: "restarted" } };
    const first = renderWithProviders(<Supervisor health={health} />);
    expect(await screen.findByText("Ollama stopped and ORVEN restarted it automatically.")).toBeInTheDocument();
    first.unmount();
    renderWithProviders(<Supervisor health={{ ...health, ollama_supervisor: { id: "s1", action: "restarted" } }} />);
    await act(async () => {});
    expect(screen.queryByText("Ollama stopped and ORVEN restarted it automatically.")).not.toBeInTheDocument();
    expect(sessionStorage.getItem("orven.ollamaSupervisorToast.lastAnnouncedId")).toBe("s1");
  });
});

function drop(files: File[], target: EventTarget = window) {
  const event = new Event("drop", { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, "dataTransfer", { value: { types: ["Files"], files } });
  act(() => {
    target.dispatchEvent(event);
  });
}

describe("files dropped on the window", () => {
  it("hands supported files to the upload page and opens it", async () => {
    installFakeBackend();
    const received: string[][] = [];
    registerFileReceiver((files) => received.push(files.map((f) => f.name)));
    renderWithProviders(<WindowFileDrop hasProject readOnly={false} />, { route: "/describe" });
    drop([new File(["a,b\n1,2\n"], "wave1.csv"), new File(["%PDF"], "notes.pdf")]);
    expect(received).toEqual([["wave1.csv"]]);
    await waitFor(() => expect(routerLocation().pathname).toBe("/"));
  });

  it.each([
    ["a PDF", true, "notes.pdf", /Nothing was imported\./],
    ["a file without a project", false, "wave1.csv", /^Open or create a project first: every dataset is filed inside one\.$/],
  ])("refuses %s", async (_what, hasProject, name, text) => {
    installFakeBackend();
    const received: unknown[] = [];
    registerFileReceiver((files) => received.push(files));
    renderWithProviders(<WindowFileDrop hasProject={hasProject} readOnly={false} />, { route: "/describe" });
    drop([new File(["x"], name)]);
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(received).toEqual([]);
    expect(routerLocation().pathname).toBe("/describe");
  });

  it("shows the overlay while files are dragged over the window, not over the upload drop zone", () => {
    installFakeBackend();
    renderWithProviders(
      <>
        <div id="upload-dropzone" data-testid="zone" />
        <WindowFileDrop hasProject={false} readOnly={false} />
      </>,
    );
    const drag = (type: string, target: EventTarget) => {
      const e = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
      Object.defineProperty(e, "dataTransfer", { value: { types: ["Files"], files: [] } });
      act(() => {
        target.dispatchEvent(e);
      });
    };
    drag("dragover", document.body);
    expect(screen.getByText("No project open")).toBeInTheDocument();
    drag("dragover", screen.getByTestId("zone"));
    expect(screen.queryByTestId("window-drop-overlay")).not.toBeInTheDocument();
  });
});
