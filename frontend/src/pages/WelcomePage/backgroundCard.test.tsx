import { render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, ok, type FakeBackend } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { BackgroundSetupCard } from "./BackgroundSetupCard";
import { LibpackSetupProvider } from "../../shared/setup/LibpackSetupContext";
import { OllamaSetupProvider } from "../../shared/setup/OllamaSetupContext";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

function renderCard(engine: object, setup: object, pack: object = { present: false, enabled: false }) {
  backend.on("GET", "/ollama/setup/status", ok(engine));
  backend.on("GET", "/libpack/setup/status", ok(setup));
  backend.on("GET", "/libpack/status", ok(pack));
  return render(
    <OllamaSetupProvider>
      <LibpackSetupProvider>
        <BackgroundSetupCard />
      </LibpackSetupProvider>
    </OllamaSetupProvider>,
  );
}

describe("background set-up card", () => {
  it("shows nothing while neither install runs nor finished", async () => {
    fakeClock();
    const { container } = renderCard({ stage: "idle", percent: 0 }, { stage: "idle", percent: 0 });
    // Both installs' states were asked for, and their replies are drawn well within a second of the page's time.
    await waitFor(() => expect(backend.calls("GET", "/ollama/setup/status").length * backend.calls("GET", "/libpack/setup/status").length).toBeGreaterThan(0));
    await elapse(1000);
    expect(container).toBeEmptyDOMElement();
  });

  it("says both are ready once they are", async () => {
    renderCard({ stage: "ready", percent: 100 }, { stage: "ready", percent: 100 });
    expect(await screen.findByText("Your AI engine and components are ready.")).toBeInTheDocument();
  });

  it("shows the running engine with Cancel and the finished pack as a line", async () => {
    renderCard({ stage: "ollama", percent: 30 }, { stage: "ready", percent: 100 });
    expect(await screen.findByText("Setting up in the background")).toBeInTheDocument();
    expect(screen.getByTestId("engine-install-bar")).toHaveTextContent("Setting up the AI engine…30%");
    expect(screen.getByRole("button", { name: "Cancel" })).toBeInTheDocument();
    expect(screen.getByText("analysis components ready")).toBeInTheDocument();
  });

  it("offers Retry on a failed engine and none on a pack that cannot be retried", async () => {
    renderCard(
      { stage: "error", percent: 0, error: "The engine failed its signature check" },
      { stage: "error", percent: 0, error: "No download source", retryable: false },
    );
    expect(await screen.findByText("The engine failed its signature check")).toBeInTheDocument();
    expect(await screen.findByText("Not available on this computer yet")).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Retry" })).toHaveLength(1);
    expect(screen.getByText("Not everything is installed")).toBeInTheDocument();
  });

  it("offers no retry for installs this computer cannot make, and says what works without them", async () => {
    renderCard(
      { stage: "error", percent: 0, error: "No download source for the AI engine.", retryable: false },
      { stage: "error", percent: 0, error: "No download source for the analysis components.", retryable: false },
    );
    expect(await screen.findByText("Not everything is installed")).toBeInTheDocument();
    expect(screen.getAllByText("Not available on this computer yet")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Retry" })).not.toBeInTheDocument();
    expect(screen.getByText(/all work without a model\. Chat and AI answers stay off until a model is set up/)).toBeInTheDocument();
  });
});
