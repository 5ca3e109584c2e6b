import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { AgreementCard } from "./AgreementCard";
import { NoteCard } from "./NoteAndDictionary";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

const AGREEMENT = {
  agreement_type: "irb",
  identifier: "IRB-7",
  no_third_party_processing: false,
  no_cloud_storage: true,
  approved_personnel_only: false,
  require_aggregation: true,
  small_cell_threshold: 11,
  weight_column: null,
  destruction_date: null,
  expiry_date: null,
  notes: null,
  carried_from_refresh: false,
};

describe("the data agreement card", () => {
  beforeEach(() => {
    backend.on("GET", "/agreements/ds1", AGREEMENT).on("GET", "/agreements/ds1/effective-threshold", { suppression_active: true, threshold: 11, default_threshold: 10 });
  });

  it("shows the terms and saving without changes sends nothing", async () => {
    renderWithProviders(<AgreementCard datasetId="ds1" weightCandidates={["w"]} />);
    expect(await screen.findByText(": IRB-7", { exact: false })).toBeInTheDocument();
    expect(screen.getByText("No cloud storage · Small-cell suppression required")).toBeInTheDocument();
    expect(screen.getByText("Small-cell suppression: ON: statistics from fewer than 11 people are withheld in chat answers.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByText("Edit data agreement")).not.toBeInTheDocument());
    expect(backend.calls("PUT", "/agreements/ds1")).toHaveLength(0);
  });

  it("sends only the changed field", async () => {
    backend.on("PUT", "/agreements/ds1", ok({ ...AGREEMENT, small_cell_threshold: 20 }));
    renderWithProviders(<AgreementCard datasetId="ds1" weightCandidates={["w"]} />);
    await userEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const field = screen.getByPlaceholderText("10 (default)");
    await userEvent.clear(field);
    await userEvent.type(field, "20");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(backend.calls("PUT", "/agreements/ds1")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("PUT", "/agreements/ds1")[0].body))).toEqual({ small_cell_threshold: 20 });
  });
});

describe("the researcher note", () => {
  it("saves on blur, and Escape restores the saved text without saving", async () => {
    backend.on("GET", "/notes/dataset", { note: "first" }).on("POST", "/notes/dataset", ok({ note: "first, more" }));
    renderWithProviders(<NoteCard datasetId="ds1" />);
    const area = await screen.findByDisplayValue("first");
    await userEvent.type(area, " draft");
    await userEvent.keyboard("{Escape}");
    expect(area).toHaveValue("first");
    await userEvent.tab();
    expect(backend.calls("POST", "/notes/dataset")).toHaveLength(0);
    await userEvent.click(area);
    await userEvent.type(area, ", more");
    await userEvent.tab();
    await waitFor(() => expect(backend.calls("POST", "/notes/dataset")).toHaveLength(1));
    expect(await screen.findByText("Saved")).toBeInTheDocument();
  });
});

describe("deleting the agreement", () => {
  it.each([
    [422, { success: false, error: "This agreement is locked by a running export.", error_code: "locked", detail: "This agreement is locked by a running export." }, "This agreement is locked by a running export."],
    [500, { success: false, error: "Internal failure at line 3", error_code: "x", detail: "Internal failure at line 3" }, "Couldn't remove that agreement. Try again."],
  ])("a %i reply shows the right text", async (status, body, text) => {
    backend
      .on("GET", "/agreements/ds1", AGREEMENT)
      .on("GET", "/agreements/ds1/effective-threshold", { suppression_active: true, threshold: 11, default_threshold: 10 })
      .on("DELETE", "/agreements/ds1", () => new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } }));
    renderWithProviders(<AgreementCard datasetId="ds1" weightCandidates={null} />);
    await userEvent.click(await screen.findByRole("button", { name: "Delete" }));
    expect(screen.getByText("Delete this data agreement?")).toBeInTheDocument();
    await userEvent.click(screen.getAllByRole("button", { name: "Delete" }).at(-1)!);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
