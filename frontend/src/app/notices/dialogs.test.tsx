import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ENCODED_COPIES_FAILED_EVENT } from "../../shared/api";
import type { HealthData } from "../../shared/backend/healthData";
import { CATEGORY_MAPPING_EVENT, EnrichmentProvider } from "../../shared/enrichment/EnrichmentContext";
import { installFakeBackend, json, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders } from "../../test/renderWithProviders";
import { AiEngineNotice } from "./AiEngineNotice";
import { CategoryMappingNotices } from "./CategoryMappingNotices";
import { mayOpenByItself, SchemaClarifyDialog } from "./SchemaClarifyDialog";
import { useEncodedCopiesNotice } from "./useFrameToasts";

afterEach(() => sessionStorage.clear());

/**
 * Resolves in the same turn as the commit that puts `text` on screen, before React runs
 * that commit's effects (a dialog's focus, for one): the moment a reply that arrived on
 * its own shows something. Updates run outside act meanwhile, as in a findBy wait.
 */
function shownBeforeItsEffects(text: string): Promise<void> {
  const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
  const before = env.IS_REACT_ACT_ENVIRONMENT;
  env.IS_REACT_ACT_ENVIRONMENT = false;
  return new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (!screen.queryByText(text)) return;
      watch.disconnect();
      env.IS_REACT_ACT_ENVIRONMENT = before;
      resolve();
    });
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

const ASK = {
  dataset_id: "d1",
  should_clarify: true,
  columns: [
    { column: "q12", display_name: "Q12", dtype: "BIGINT", current_description: null },
    { column: "hh_sz", display_name: "hh_sz", dtype: "BIGINT", current_description: "Household size?" },
  ],
};

describe("column meanings", () => {
  it("saves the given meanings and does not ask again this session", async () => {
    const backend = installFakeBackend();
    backend.on("GET", "/schema/clarifications", ok(ASK)).on("POST", "/schema/clarifications", ok({ describe_failed: false }));
    fakeClock();
    const first = renderWithProviders(<SchemaClarifyDialog dataset="survey" projectId="p1" />, { route: "/files" });
    await screen.findByText("What do these columns mean?");
    expect(screen.getByText("Current guess: Household size?")).toBeInTheDocument();
    const save = screen.getByRole("button", { name: "Save meanings" });
    expect(save).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Meaning of Q12"), { target: { value: "  Satisfaction with care " } });
    fireEvent.click(save);
    await waitFor(() => expect(screen.queryByText("What do these columns mean?")).not.toBeInTheDocument());
    const body = JSON.parse(String(backend.calls("POST", "/schema/clarifications")[0].body));
    expect(body).toEqual({ dataset: "survey", project_id: "p1", dataset_id: "d1", answers: [{ column: "q12", meaning: "Satisfaction with care" }] });
    expect(JSON.parse(sessionStorage.getItem("orven.schemaClarify.handled")!)).toEqual(["d1"]);
    first.unmount();
    renderWithProviders(<SchemaClarifyDialog dataset="survey" projectId="p1" />, { route: "/files" });
    // A second question would have been asked, and shown, well within a second of the page's time.
    await elapse(1000);
    expect(backend.calls("GET", "/schema/clarifications?dataset=survey&project_id=p1")).toHaveLength(1);
    expect(screen.queryByText("What do these columns mean?")).not.toBeInTheDocument();
  });

  it("keeps a meaning typed the moment the question appears, before it has finished opening", async () => {
    const backend = installFakeBackend();
    backend.on("GET", "/schema/clarifications", ok(ASK)).on("POST", "/schema/clarifications", ok({ describe_failed: false }));
    renderWithProviders(<SchemaClarifyDialog dataset="survey" projectId="p1" />, { route: "/files" });
    await shownBeforeItsEffects("What do these columns mean?");
    fireEvent.change(screen.getByLabelText("Meaning of Q12"), { target: { value: "Satisfaction with care" } });
    expect(screen.getByLabelText("Meaning of Q12")).toHaveValue("Satisfaction with care");
    expect(screen.getByRole("button", { name: "Save meanings" })).toBeEnabled();
  });

  it.each([
    ["opens on a page with nothing else open", { askedBefore: false, otherDialog: false, editing: false, path: "/files" }, true],
    ["has opened by itself before this session", { askedBefore: true, otherDialog: false, editing: false, path: "/files" }, false],
    ["another dialog is open", { askedBefore: false, otherDialog: true, editing: false, path: "/describe" }, false],
    ["the user is typing", { askedBefore: false, otherDialog: false, editing: true, path: "/describe" }, false],
    ["the upload page holds the import wizard", { askedBefore: false, otherDialog: false, editing: false, path: "/" }, false],
  ])("opens by itself or not: %s", (_case, state, opens) => {
    expect(mayOpenByItself(state)).toBe(opens);
  });

  it("opens by itself once a session: a second dataset's question waits, and the upload page is never covered", async () => {
    const backend = installFakeBackend();
    backend
      .on("GET", "/schema/clarifications?dataset=survey&project_id=p1", ok(ASK))
      .on("GET", "/schema/clarifications?dataset=visits&project_id=p1", ok({ ...ASK, dataset_id: "d2" }))
      .on("POST", "/schema/clarifications/dismiss", ok({ dismissed: true }));
    fakeClock();
    const onUpload = renderWithProviders(<SchemaClarifyDialog dataset="survey" projectId="p1" />);
    await waitFor(() => expect(backend.calls("GET", "/schema/clarifications?dataset=survey&project_id=p1")).toHaveLength(1));
    // Its reply is read and handled well within a second of the page's time.
    await elapse(1000);
    expect(screen.queryByText("What do these columns mean?")).not.toBeInTheDocument();
    onUpload.unmount();

    const first = renderWithProviders(<SchemaClarifyDialog dataset="survey" projectId="p1" />, { route: "/files" });
    fireEvent.click(await screen.findByRole("button", { name: "Skip for now" }));
    await waitFor(() => expect(screen.queryByText("What do these columns mean?")).not.toBeInTheDocument());
    first.unmount();

    renderWithProviders(<SchemaClarifyDialog dataset="visits" projectId="p1" />, { route: "/files" });
    // The second dataset's question would have been asked well within a second of the page's time.
    await elapse(1000);
    expect(screen.queryByText("What do these columns mean?")).not.toBeInTheDocument();
    expect(backend.calls("GET", "/schema/clarifications?dataset=visits&project_id=p1")).toHaveLength(0);
  });

  it("keeps the dialog open with a note when the descriptions could not be refreshed", async () => {
    const backend = installFakeBackend();
    backend.on("GET", "/schema/clarifications", ok(ASK)).on("POST", "/schema/clarifications", ok({ describe_failed: true }));
    renderWithProviders(<SchemaClarifyDialog dataset="survey" projectId={null} />, { route: "/files" });
    fireEvent.change(await screen.findByLabelText("Meaning of hh_sz"), { target: { value: "People in the household" } });
    fireEvent.click(screen.getByRole("button", { name: "Save meanings" }));
    expect(await screen.findByText(/Your meanings were saved, but the column descriptions could not be updated yet\./)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByText("What do these columns mean?")).not.toBeInTheDocument();
  });

  it("says so when skipping fails, and skips for good when it works", async () => {
    const backend = installFakeBackend();
    let calls = 0;
    backend
      .on("GET", "/schema/clarifications", ok(ASK))
      .on("POST", "/schema/clarifications/dismiss", () => (calls++ === 0 ? json({ detail: "down" }, { status: 503 }) : ok({ dismissed: true })));
    renderWithProviders(<SchemaClarifyDialog dataset="survey" projectId="p1" />, { route: "/files" });
    fireEvent.click(await screen.findByRole("button", { name: "Skip for now" }));
    expect(await screen.findByText(/^Could not skip this dataset\. /)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
    await waitFor(() => expect(screen.queryByText("What do these columns mean?")).not.toBeInTheDocument());
    expect(JSON.parse(String(backend.calls("POST", "/schema/clarifications/dismiss")[1].body))).toEqual({ dataset_id: "d1" });
  });
});

function EncodedCopies() {
  useEncodedCopiesNotice();
  return null;
}

describe("encoded copies", () => {
  const fail = () =>
    act(() => {
      window.dispatchEvent(new CustomEvent(ENCODED_COPIES_FAILED_EVENT, { detail: { datasetId: "d1", reason: "The copies are out of date." } }));
    });

  it.each([
    ["rebuilt", "Try again", "/datasets/d1/encoded-copies/retry", ok({ settled: true }), "Encoded copies rebuilt. Run your analysis again."],
    ["removed", "Remove encoded copies", "/datasets/d1/encoded-copies/discard", ok({ settled: true }), "Encoded copies removed. Your analyses now use the original columns."],
    ["not settled", "Try again", "/datasets/d1/encoded-copies/retry", ok({ settled: false, detail: { reason: "No stored encodings." } }), "That did not work, the encoded copies are still not ready. No stored encodings."],
    ["gone", "Try again", "/datasets/d1/encoded-copies/retry", json({ detail: "no" }, { status: 404 }), "This dataset is no longer available."],
  ])("%s", async (_what, button, path, reply, text) => {
    const backend = installFakeBackend();
    backend.on("POST", path, reply);
    renderWithProviders(<EncodedCopies />);
    fail();
    fail();
    expect(await screen.findAllByText("The copies are out of date.")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe("category mappings from the queue", () => {
  it("raises a notice when a dataset's categories were converted, once per dataset", async () => {
    const backend = installFakeBackend();
    let polls = 0;
    backend
      .on("GET", "/enrichment/queue", () =>
        ok([{ job_id: "j1", job_type: "smart_encode", status: polls++ === 0 ? "running" : "complete", dataset_name: "survey", project_id: "p1" }]),
      )
      .on("GET", "/enrichment/queue/progress", ok({}))
      .on("GET", "/encodings?dataset_name=survey", ok([{ needs_review: true, encoding_type: "ordinal" }, { needs_review: false }]));
    renderWithProviders(
      <EnrichmentProvider activeProjectId="p1" activeDataset="survey">
        <CategoryMappingNotices />
      </EnrichmentProvider>,
    );
    await waitFor(() => expect(polls).toBe(1));
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(
      await screen.findByText(
        "Category mappings are ready for survey. ORVEN converted 2 text columns to numbers. It could not decide the order for 1 of them, so it uses a default order until you review it.",
      ),
    ).toBeInTheDocument();
    expect(sessionStorage.getItem("orven-encoding-modal-p1-survey")).toBe("shown");
    act(() => {
      window.dispatchEvent(new CustomEvent(CATEGORY_MAPPING_EVENT, { detail: { data: [{}], datasetName: "survey", projectId: "p1", note: null } }));
    });
    expect(screen.getAllByText(/Category mappings are ready for survey/)).toHaveLength(1);
  });
});

const HEALTH: HealthData = {
  ollama_running: true,
  ollama_has_required_model: false,
  inference_backend: "ollama",
  db_integrity: true,
  migration_ok: true,
  migration_ahead: false,
  external_access_lockdown: { enabled: true, armed: true, error: null, checked_at: null },
};

describe("AI engine notice", () => {
  it.each([
    ["a restart that was not needed", json({ success: true, data: { restarted: false }, notice: "Nothing to restart." }), "Nothing to restart."],
    ["a restart", ok({ restarted: true }), "The AI engine restarted: rechecking for the model now."],
    ["a failed restart", json({ detail: "x" }, { status: 500 }), "Restart didn't take: try Settings, then AI and Chat."],
  ])("reports %s", async (_what, reply, text) => {
    const backend = installFakeBackend();
    backend.on("POST", "/ollama/restart", reply);
    renderWithProviders(<AiEngineNotice health={HEALTH} />, { route: "/describe" });
    expect(screen.getByText("AI Chat is off until you download an AI model. Everything else (uploads, statistics, data health) works now.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Restart the AI engine" }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("starts the engine through the backend and names a missing installation", async () => {
    const backend = installFakeBackend();
    backend.on("POST", "/ollama/start", json({ success: false, error: "Ollama is not installed.", error_code: "not_installed" }, { status: 409 }));
    renderWithProviders(<AiEngineNotice health={{ ...HEALTH, ollama_running: false }} os="linux" />);
    fireEvent.click(screen.getByRole("button", { name: "Show manual instructions" }));
    expect(screen.getByText(/Open a terminal and run: ollama serve/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Try to start automatically" }));
    expect(await screen.findByText(/AI Chat is off until ORVEN's AI engine is set up\./)).toBeInTheDocument();
    // the way to get it is the setup here, never an outside download page
    expect(screen.queryByRole("button", { name: "Download Ollama" })).not.toBeInTheDocument();
  });

  it.each<[string, string, RegExp, string[]]>([
    ["cannot be installed here", "not_installable", /it cannot be installed here \(no download source for it is set up on this computer\)\. Uploads, statistics/, []],
    ["can be set up", "not_installed", /AI Chat is off until ORVEN's AI engine is set up\. Uploads, statistics/, ["Set up the AI engine"]],
    ["is installed but stopped", "not_running", /Ollama is not running\. ORVEN needs Ollama to answer questions\. Uploads, statistics/, ["Try to start automatically", "Retry connection"]],
  ])("offers only what can work when the engine %s", (_what, state, text, buttons) => {
    installFakeBackend();
    const setUp = vi.fn();
    renderWithProviders(
      <AiEngineNotice health={{ ...HEALTH, ollama_running: false, engine: { state, reason: state === "not_installable" ? "no download source for it is set up on this computer" : null } }} os="linux" onSetUp={setUp} />,
      { route: "/chat" },
    );
    expect(screen.getByText(text)).toBeInTheDocument();
    const offered = screen.getAllByRole("button").map((b) => b.textContent).filter((t) => t !== "Dismiss" && t !== "Show manual instructions");
    expect(offered).toEqual(buttons);
    if (state === "not_installed") {
      fireEvent.click(screen.getByRole("button", { name: "Set up the AI engine" }));
      expect(setUp).toHaveBeenCalledTimes(1);
    }
  });

  it.each([
    ["/chat", true],
    ["/describe", false],
    ["/files", false],
  ])("tells an engine that cannot be installed here on %s: %s", (route, shown) => {
    installFakeBackend();
    renderWithProviders(
      <AiEngineNotice health={{ ...HEALTH, ollama_running: false, engine: { state: "not_installable", reason: "no download source for it is set up on this computer" } }} os="linux" />,
      { route },
    );
    expect(screen.queryByTestId("engine-notice") !== null).toBe(shown);
  });

  it("stays away while dismissed and shows the native engine line", () => {
    installFakeBackend();
    const { unmount } = renderWithProviders(<AiEngineNotice health={{ ...HEALTH, inference_backend: "onnx" }} />);
    expect(screen.getByText("Running native AI (no Ollama required)")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(localStorage.getItem("orven-ollama-dismissed")).toBe("1");
    unmount();
    renderWithProviders(<AiEngineNotice health={{ ...HEALTH, ollama_running: false }} />);
    expect(screen.queryByText(/Ollama is not running/)).not.toBeInTheDocument();
  });
});
