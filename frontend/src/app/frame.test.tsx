import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { FakeBackend, ok } from "../test/fakeBackend";
import { installHealthyBackend, PROJECT, TERMS_ACCEPTED } from "../test/fakeApp";
import { navigateTo, renderWithProviders, routerLocation } from "../test/renderWithProviders";
import { App } from "./App";
import { defaultDeps, HealthMonitor } from "./backend/healthMonitor";
import { chooseGate, type GateFacts } from "./gates/chooseGate";
import { documentTitleFor, pageTitleFor } from "./layout/pageTitle";
import { isSidebarCollapsed } from "./layout/sidebarState";
import { fileTabTarget } from "./routes/FileRedirect";

// Counts the splash's renders: one drawn and replaced within a test's first commit leaves
// nothing in the document to find.
const splash = vi.hoisted(() => ({ renders: 0 }));
vi.mock("./boot/BootSplash", async (importOriginal) => {
  const real = await importOriginal<typeof import("./boot/BootSplash")>();
  return {
    ...real,
    BootSplash: (props: Parameters<typeof real.BootSplash>[0]) => {
      splash.renders += 1;
      return real.BootSplash(props);
    },
  };
});

let backend: FakeBackend;
beforeEach(() => {
  backend = installHealthyBackend();
});

describe("gate precedence", () => {
  const none: GateFacts = {
    termsBlocking: false,
    foreignOwner: false,
    launchReady: true,
    databaseFailedIntegrity: false,
    consentDue: false,
  };
  it.each<[Partial<GateFacts>, string]>([
    [{}, "app"],
    [{ termsBlocking: true, foreignOwner: true, launchReady: false, databaseFailedIntegrity: true, consentDue: true }, "terms"],
    [{ foreignOwner: true, databaseFailedIntegrity: true, consentDue: true }, "boot"],
    [{ launchReady: false, databaseFailedIntegrity: true }, "boot"],
    [{ databaseFailedIntegrity: true, consentDue: true }, "recovery"],
    [{ consentDue: true }, "consent"],
  ])("%j shows %s", (facts, gate) => {
    expect(chooseGate({ ...none, ...facts })).toBe(gate);
  });
});

describe("sidebar collapse rule", () => {
  it.each([
    [null, 999, true],
    [null, 1000, false],
    ["1", 1600, true],
    ["true", 1600, true],
    ["0", 600, false],
    ["false", 600, false],
    ["junk", 600, true],
  ])("stored %s at %i px collapses: %s", (stored, width, collapsed) => {
    expect(isSidebarCollapsed(stored, width)).toBe(collapsed);
  });
});

describe("titles", () => {
  it.each([
    ["/", "Upload Dataset"],
    ["/files/abc", "File"],
    ["/sheets/survey", "Sheets"],
    ["/sheets/", "ORVEN"],
    ["/describe", "Statistics"],
    ["/nowhere", "ORVEN"],
  ])("%s is titled %s", (path, title) => {
    expect(pageTitleFor(path)).toBe(title);
  });

  it.each([
    ["Statistics", "survey", "ORVEN - Statistics - survey"],
    ["Files", "Field survey", "ORVEN - Files - Field survey"],
    ["Files", null, "ORVEN - Files"],
  ])("document title of %s with %s", (title, name, text) => {
    expect(documentTitleFor(title, name)).toBe(text);
  });
});

describe("file redirect target", () => {
  it.each([
    ["f1", "columns", "?view=health", "/files/f1?tab=columns&view=health"],
    ["f1", "preview", "?foo=1", "/files/f1?tab=preview&foo=1"],
    ["f1", "preview", "?tab=x&foo=1", "/files/f1?tab=preview&foo=1"],
    ["f 2", "columns", "", "/files/f%202?tab=columns"],
  ])("%s %s %s", (id, tab, search, target) => {
    expect(fileTabTarget(id, tab, search)).toBe(target);
  });
});

describe("the first screen from the launch facts of the first health answer", () => {
  const ANSWERED = { enabled: false, consent_at: "2026-01-02T09:00:00Z", consent_stale: false, notice_version: "v" };
  const NOT_ACCEPTED = { ...TERMS_ACCEPTED, accepted: false, accepted_version: null };
  // The routes that hold the same facts never answer here: the first screen must not wait for them.
  const LAUNCH_ROUTES = ["/legal/status", "/system/first-run", "/settings/telemetry"];
  it.each([
    ["a returning user", "projects", { terms: TERMS_ACCEPTED, first_run: false, usage_consent: ANSWERED }],
    ["Terms not agreed", "terms", { terms: NOT_ACCEPTED, first_run: false, usage_consent: ANSWERED }],
    ["usage question unanswered", "consent", { terms: TERMS_ACCEPTED, first_run: false, usage_consent: { ...ANSWERED, consent_at: null } }],
    ["first run pending", "first-run", { terms: TERMS_ACCEPTED, first_run: true, usage_consent: ANSWERED }],
  ])("%s opens on %s", async (_name, first, launch) => {
    backend.on("GET", "/health", ok({ version: "0.2.14", ollama_running: true, launch }));
    for (const path of LAUNCH_ROUTES) backend.on("GET", path, () => new Promise<Response>(() => {}));
    const { container } = renderWithProviders(<App />);
    if (first === "projects") await waitFor(() => expect(document.title).toBe("ORVEN - Projects"));
    if (first === "terms") expect(await screen.findByTestId("terms-gate")).toBeInTheDocument();
    if (first === "consent") await waitFor(() => expect(container.querySelector(".consent-step")).not.toBeNull());
    if (first === "first-run") await waitFor(() => expect(routerLocation().pathname).toBe("/first-run"));
    expect(screen.queryByTestId("boot-splash")).toBeNull();
  });

  // A returning start: the page read the backend's answer before rendering. The splash is
  // never drawn only to be replaced; the first render is already the screen.
  it.each([
    ["a returning user", ".projects-frame", { terms: TERMS_ACCEPTED, first_run: false, usage_consent: ANSWERED }],
    ["Terms not agreed", '[data-testid="terms-gate"]', { terms: NOT_ACCEPTED, first_run: false, usage_consent: ANSWERED }],
    ["usage question unanswered", ".consent-step", { terms: TERMS_ACCEPTED, first_run: false, usage_consent: { ...ANSWERED, consent_at: null } }],
  ])("%s, with the answer read before the first render, is shown by that render", async (_name, selector, launch) => {
    const data = { version: "0.2.14", ollama_running: true, launch };
    backend.on("GET", "/health", ok(data));
    for (const path of LAUNCH_ROUTES) backend.on("GET", path, () => new Promise<Response>(() => {}));
    splash.renders = 0;
    const monitor = () => new HealthMonitor({ ...defaultDeps, firstAnswer: () => ({ success: true, data }) });
    const { container } = renderWithProviders(<App monitorFactory={monitor} />);
    expect(container.querySelector(selector)).not.toBeNull();
    await act(async () => {});
    expect(splash.renders).toBe(0);
  });
});

describe("on the first run", () => {
  it("goes to the first-run screen, and skipping it lands on the welcome screen for good", async () => {
    backend.on("GET", "/system/first-run", ok({ first_run: true }));
    backend.on("POST", "/system/first-run/complete", ok({ first_run: false }));
    renderWithProviders(<App />);
    await waitFor(() => expect(routerLocation().pathname).toBe("/first-run"));
    await userEvent.click(await screen.findByRole("button", { name: "Skip setup →" }));
    await userEvent.click(await screen.findByRole("button", { name: "Yes, skip" }));
    await waitFor(() => expect(routerLocation().pathname).toBe("/welcome"));
    expect(localStorage.getItem("orven-setup-complete")).toBe("true");
    expect(backend.calls("POST", "/system/first-run/complete")).toHaveLength(1);
    await userEvent.click(await screen.findByRole("button", { name: "Go to Projects" }));
    await waitFor(() => expect(document.title).toBe("ORVEN - Projects"));
    expect(routerLocation().pathname).toBe("/");
    expect(backend.calls("GET", "/system/first-run")).toHaveLength(1);
  });

  it("finishes silently when the setup had reached its second step", async () => {
    localStorage.setItem("orven-setup-step", "2");
    backend.on("GET", "/system/first-run", ok({ first_run: true }));
    backend.on("POST", "/system/first-run/complete", ok());
    renderWithProviders(<App />);
    await waitFor(() => expect(routerLocation().pathname).toBe("/welcome"));
    expect(localStorage.getItem("orven-setup-step")).toBeNull();
  });
});

describe("when no project is open", () => {
  it.each([
    ["/describe", "/"],
    ["/settings", "/settings"],
    ["/files/abc", "/"],
  ])("%s ends on %s", async (start, end) => {
    renderWithProviders(<App />, { route: start });
    await waitFor(() => expect(routerLocation().pathname).toBe(end));
    if (end === "/settings") expect(await screen.findByRole("button", { name: "Back to Projects" })).toBeInTheDocument();
    else await waitFor(() => expect(document.title).toBe("ORVEN - Projects"));
  });

  it("sends no project header on the first screens", async () => {
    localStorage.setItem("orven-active-project", "stale");
    renderWithProviders(<App />);
    await waitFor(() => expect(document.title).toBe("ORVEN - Projects"));
    expect(backend.requests.every((r) => !r.headers.has("X-ORVEN-Project"))).toBe(true);
  });
});

describe("when a project is open", () => {
  /** Opens the project from the projects list, then goes to `route`. */
  async function openAt(route: string) {
    renderWithProviders(<App />);
    await userEvent.click(await screen.findByRole("button", { name: new RegExp(PROJECT.name) }));
    await screen.findByRole("navigation", { name: "Main navigation" });
    await act(async () => navigateTo(route));
  }

  it.each([
    ["/somewhere/else", "/", ""],
    ["/health", "/files", ""],
    ["/schema?view=health", "/files/f1", "?tab=columns&view=health"],
  ])("%s redirects to %s%s", async (start, path, search) => {
    await openAt(start);
    await waitFor(() => expect(routerLocation()).toEqual({ pathname: path, search }));
  });

  it("titles the window with the page and the dataset, and offers the skip link", async () => {
    await openAt("/describe");
    await userEvent.click(screen.getByRole("link", { name: "Skip to main content" }));
    expect(screen.getByRole("main", { name: "Statistics" })).toHaveFocus();
    await waitFor(() => expect(document.title).toBe("ORVEN - Statistics - survey_2024"));
    expect(screen.getByRole("main", { name: "Statistics" })).toBeInTheDocument();
  });

  it("counts the project's files in the navigation and checks them once", async () => {
    await openAt("/files");
    expect(await screen.findByText("1 file")).toBeInTheDocument();
    expect(backend.calls("POST", "/projects/p1/files/check")).toHaveLength(1);
  });

  it("reports a screen once, with file pages counted as the files list", async () => {
    await openAt("/files/1");
    await act(async () => navigateTo("/files/2"));
    await act(async () => navigateTo("/files"));
    await waitFor(() => expect(routerLocation().pathname).toBe("/files"));
    const paths = backend.calls("POST", "/projects/p1/last-screen").map((r) => JSON.parse(String(r.body)).path);
    // The project opened on its remembered screen first.
    expect(paths).toEqual(["/describe", "/files"]);
  });

  it("leaves the question sets out while that feature is off", async () => {
    await openAt("/files");
    expect(screen.queryByRole("link", { name: /Question sets/ })).toBeNull();
    expect(screen.getByRole("link", { name: /Predict/ })).toHaveAttribute("id", "nav-predict");
  });

  it("'Change project' tells the backend and returns to the projects", async () => {
    await openAt("/files");
    await userEvent.click(screen.getByRole("button", { name: "Change project" }));
    await waitFor(() => expect(document.title).toBe("ORVEN - Projects"));
    expect(JSON.parse(String(backend.calls("POST", "/projects/switch")[0].body))).toEqual({ project_id: "p1" });
  });

  it.each([
    ["/describe", true],
    ["/sheets/a", true],
    ["/templates", true],
    ["/saved-charts", false],
    ["/chat", true],
  ])("without an active dataset %s shows the no-dataset screen: %s", async (route, guarded) => {
    backend.on("GET", "/projects/p1/datasets", ok([{ id: 1, display_name: "a", enabled: false }]));
    await openAt(route);
    if (guarded) {
      expect(await screen.findByText("No files in this project yet")).toBeInTheDocument();
    } else {
      expect(await screen.findByRole("heading", { name: "Saved charts" })).toBeInTheDocument();
      expect(screen.queryByText("No files in this project yet")).toBeNull();
    }
  });
});

describe("when the backend never answers", () => {
  afterEach(() => vi.useRealTimers());

  it("opens the frame 10 s after the shell reports that the backend gave up", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const bridge = installFakeBridge();
    backend.on("GET", "/health", () => Promise.reject(new TypeError("Failed to fetch")));
    renderWithProviders(<App />);
    expect(await screen.findByTestId("boot-splash")).toBeInTheDocument();
    await waitFor(() => expect(bridge.listening("backend-error")).toBe(true));
    act(() => bridge.fire("backend-error", "ORVEN's engine could not start."));
    expect(await screen.findByText(/ORVEN's engine did not finish starting/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Restart ORVEN" })).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(9_000);
    });
    expect(screen.getByTestId("boot-splash")).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_100);
    });
    expect(screen.queryByTestId("boot-splash")).toBeNull();
    expect(await screen.findByRole("heading", { name: "Projects" })).toBeInTheDocument();
  });

  it("keeps the boot splash up, with no skip link", async () => {
    backend.on("GET", "/health", () => Promise.reject(new TypeError("Failed to fetch")));
    renderWithProviders(<App />);
    const splash = await screen.findByTestId("boot-splash");
    expect(splash).toHaveAttribute("data-boot-phase", "connecting");
    expect(screen.queryByRole("link", { name: "Skip to main content" })).toBeNull();
    await act(async () => {});
  });
});
