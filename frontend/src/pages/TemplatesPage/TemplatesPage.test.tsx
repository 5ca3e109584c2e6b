import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import TemplatesPage from "./TemplatesPage";

let backend: FakeBackend;
const SET = { id: "s1", name: "Weekly", question_count: 2, run_count: 0, last_run_at: null };

beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/templates", ok([SET]));
  backend.on("GET", "/templates/s1", ok({ id: "s1", name: "Weekly", description: null, questions: ["a", "b"] }));
  backend.on("GET", "/templates/s1/runs", ok([]));
});

describe("question sets", () => {
  it("creates a set from trimmed lines and opens it", async () => {
    backend.on("GET", "/templates", ok([]));
    backend.on("POST", "/templates", ok({ id: "s1" }));
    backend.on("GET", "/templates/s1/active-run", ok({ active: false, job_id: null }));
    renderWithProviders(<TemplatesPage activeProject="p1" activeDataset="visits" />);
    await userEvent.click(await screen.findByRole("button", { name: "New question set" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Question set name" }), "  Weekly ");
    await userEvent.type(screen.getByRole("textbox", { name: "Questions" }), "  a {enter}{enter} b ");
    expect(screen.getByText("2 questions")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() => expect(backend.calls("POST", "/templates")).toHaveLength(1));
    const body = JSON.parse(String(backend.calls("POST", "/templates")[0].body));
    expect(body).toEqual({ project_id: "p1", name: "Weekly", questions: ["a", "b"] });
    expect(await screen.findByText("Questions (2)")).toBeInTheDocument();
  });

  it("opening a set with a run going resumes its progress", async () => {
    backend.on("GET", "/templates/s1/active-run", ok({ active: true, job_id: "j1" }));
    backend.on("GET", "/jobs/j1", ok({ status: "running", progress: 40, message: "Answering question 1 of 2" }));
    renderWithProviders(<TemplatesPage activeProject="p1" activeDataset="visits" />);
    await userEvent.click(await screen.findByText("Weekly"));
    expect(await screen.findByRole("button", { name: "Running…" })).toBeDisabled();
    expect(screen.getByText(/You can leave this page: the run keeps going\./)).toBeInTheDocument();
  });

  it("a set deleted meanwhile says it no longer exists", async () => {
    backend.on("GET", "/templates/s1", json({ success: false, error: "gone" }, { status: 404 }));
    backend.on("GET", "/templates/s1/active-run", json({ success: false }, { status: 404 }));
    renderWithProviders(<TemplatesPage activeProject="p1" activeDataset="visits" />);
    await userEvent.click(await screen.findByText("Weekly"));
    expect(await screen.findByText("That question set no longer exists.")).toBeInTheDocument();
  });

  it("without a project it asks for one", () => {
    renderWithProviders(<TemplatesPage activeProject={null} activeDataset={null} />);
    expect(screen.getByText("Open a project to build question sets.")).toBeInTheDocument();
  });
});
