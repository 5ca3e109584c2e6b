import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, ok, type FakeBackend } from "../../test/fakeBackend";
import { CapabilitiesContext, DEFAULT_CAPABILITIES } from "../capabilities/CapabilitiesContext";
import { LibpackFeatureGate } from "./LibpackFeatureGate";
import { LibpackSetupProvider } from "./LibpackSetupContext";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend
    .on("GET", "/libpack/setup/status", ok({ stage: "idle", percent: 0 }))
    .on("GET", "/libpack/status", ok({ present: false, enabled: false, reason: "missing", missing_members: [] }))
    .on("POST", "/libpack/setup", ok({ stage: "download", percent: 0 }));
});

function renderGate(predict: boolean) {
  return render(
    <CapabilitiesContext.Provider value={{ ...DEFAULT_CAPABILITIES, predict, loaded: true }}>
      <LibpackSetupProvider>
        <LibpackFeatureGate feature="predict" featureLabel="Predict">
          <p>The predict page</p>
        </LibpackFeatureGate>
      </LibpackSetupProvider>
    </CapabilitiesContext.Provider>,
  );
}

describe("pack feature gate", () => {
  it("shows the feature while the backend can serve it", () => {
    renderGate(true);
    expect(screen.getByText("The predict page")).toBeInTheDocument();
  });

  it("offers the install otherwise, and shows its bar once it runs", async () => {
    renderGate(false);
    expect(screen.queryByText("The predict page")).toBeNull();
    expect(screen.getByRole("heading", { name: "Setting up analysis components…" })).toBeInTheDocument();
    await waitFor(() => expect(backend.calls("GET", "/libpack/status").length).toBeGreaterThan(0));
    await userEvent.click(screen.getByRole("button", { name: "Set up analysis components" }));
    await waitFor(() => expect(backend.calls("POST", "/libpack/setup")).toHaveLength(1));
    expect(await screen.findByTestId("libpack-install-bar")).toHaveTextContent(
      "Downloading in the background: the rest of ORVEN stays fully usable while this finishes.",
    );
    expect(screen.queryByRole("button", { name: "Set up analysis components" })).toBeNull();
  });
});
