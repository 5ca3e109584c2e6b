import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import ProjectsPage from "./ProjectsPage";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("when the list cannot be read", () => {
  it("says why, and Retry reads it again", async () => {
    backend.on("GET", "/projects", (_r, i) => (i === 0 ? json({ detail: "Database is busy" }, { status: 503 }) : ok([{ id: "p1", name: "Field survey" }])));
    renderWithProviders(<ProjectsPage />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Database is busy");
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByRole("button", { name: /Field survey/ })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("creating a project", () => {
  beforeEach(() => {
    backend.on("GET", "/projects", ok([]));
  });

  it.each([
    [402, { detail: { reason: "terms_required" } }, "Accept the Terms of Use to create a project."],
    [400, { detail: "A project with that name exists" }, "A project with that name exists"],
  ])("a %s refusal is shown and the name is kept", async (status, body, text) => {
    backend.on("POST", "/projects", json(body, { status }));
    renderWithProviders(<ProjectsPage />);
    await screen.findByText("No projects yet.");
    await userEvent.type(screen.getByLabelText("Project name"), "Survey");
    await userEvent.click(screen.getByRole("button", { name: "Create project" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.getByLabelText("Project name")).toHaveValue("Survey");
  });

  it("opens the new project", async () => {
    const setActiveProject = vi.fn();
    backend.on("POST", "/projects", ok({ id: "p9", name: "Survey", dataset_count: 0 }));
    renderWithProviders(<ProjectsPage setActiveProject={setActiveProject} />);
    await screen.findByText("No projects yet.");
    await userEvent.type(screen.getByLabelText("Project name"), "Survey");
    await userEvent.click(screen.getByRole("button", { name: "Create project" }));
    await waitFor(() => expect(setActiveProject).toHaveBeenCalledWith(expect.objectContaining({ id: "p9" })));
    expect(JSON.parse(String(backend.calls("POST", "/projects")[0].body))).toEqual({ name: "Survey" });
  });
});
