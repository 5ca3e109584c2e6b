import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { AdvisorPlan } from "./AdvisorPlan";

const STEPS = [
  { id: "nulls:site", op: "standardize_nulls", title: "Mark 2 placeholder value(s) in \"site\" as blank", threshold_from: "placeholder codes" },
  { id: "duplicates", op: "remove_duplicates", title: "Remove 2 duplicate row(s)", threshold_from: "identical rows" },
];

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/advisor?dataset_id=d1", { steps: STEPS, mutate_enabled: true });
});

it("two steps run one by one are undone newest first", async () => {
  let n = 0;
  backend.on("POST", "/advisor/step/apply", () => json({ success: true, data: { op_id: `op${++n}` } }));
  backend.on("POST", "/advisor/undo", { undone: [] });
  backend.on("POST", "/advisor/step/preview", { summary: "2 cell(s) would become blank.", changed: 2 });
  renderWithProviders(<AdvisorPlan datasetId="d1" />);
  await userEvent.click((await screen.findAllByRole("button", { name: "Preview" }))[0]);
  expect(await screen.findByText("2 cell(s) would become blank.")).toBeInTheDocument();
  expect(screen.getByRole("button", { name: "Apply all (2)" })).toBeInTheDocument();
  await userEvent.click(screen.getAllByRole("button", { name: "Run" })[0]);
  await waitFor(() => expect(screen.getAllByRole("button", { name: "Run" })).toHaveLength(1));
  await userEvent.click(screen.getByRole("button", { name: "Run" }));
  await userEvent.click(await screen.findByRole("button", { name: "Undo all" }));
  await waitFor(() => expect(backend.calls("POST", "/advisor/undo")).toHaveLength(2));
  expect(backend.calls("POST", "/advisor/undo").map((c) => JSON.parse(String(c.body)).op_id)).toEqual(["op2", "op1"]);
  expect(await screen.findAllByRole("button", { name: "Run" })).toHaveLength(2);
});

it("a refused plan shows its reason, and Retry asks again", async () => {
  backend.on("POST", "/advisor/plan/apply", () => json({ success: false, error: "This dataset is open on the Clean page." }, { status: 403 }));
  renderWithProviders(<AdvisorPlan datasetId="d1" />);
  await userEvent.click(await screen.findByRole("button", { name: "Apply all (2)" }));
  expect(await screen.findByText("This dataset is open on the Clean page.")).toBeInTheDocument();
  await userEvent.click(screen.getByRole("button", { name: "Retry" }));
  await waitFor(() => expect(backend.calls("POST", "/advisor/plan/apply")).toHaveLength(2));
});
