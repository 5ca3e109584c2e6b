import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { BackendStatusContext, type BackendStatus } from "../../shared/backend/backendStatusContext";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { groupByDay, type HistoryEntry } from "./historyGroups";
import ProjectHistoryPage from "./ProjectHistoryPage";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/hints/dismissed", ok({ dismissed: [] }));
});

const local = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi).toISOString();
const entry = (sentence: string, at: string, extra: Partial<HistoryEntry> = {}): HistoryEntry => ({ kind: "dataset_edit", at, sentence, ...extra });

describe("day groups", () => {
  it("puts entries two minutes apart across midnight on different days", () => {
    const groups = groupByDay([entry("after", local(2026, 12, 15, 0, 1)), entry("before", local(2026, 12, 14, 23, 59))], "en-GB");
    expect(groups.map((g) => g.entries.map((e) => e.sentence))).toEqual([["after"], ["before"]]);
    expect(groups[0].heading).toMatch(/^Tuesday,? 15 December 2026$/);
  });

  it("orders groups by their newest entry, keeps the server's order inside, and puts undated entries last", () => {
    const groups = groupByDay([
      entry("odd", "not a time"),
      entry("a2", local(2026, 12, 10, 9, 0)),
      entry("b", local(2026, 12, 12, 9, 0)),
      entry("a1", local(2026, 12, 10, 18, 0)),
    ]);
    expect(groups.map((g) => g.entries.map((e) => e.sentence))).toEqual([["b"], ["a2", "a1"], ["odd"]]);
    expect(groups[2].heading).toBe("Undated");
  });
});

describe("the history page", () => {
  it("pages back with the cursor and hides Load earlier when there is no more", async () => {
    backend.on("GET", "/projects/p1/history?limit=50", ok({ entries: [entry("Imported Wave 1.", local(2026, 12, 14, 10, 0), { link: "/files", methods_link: "/methods/1", dataset_name: "Wave 1" })], next_before: "c/+1=" }));
    backend.on("GET", "/projects/p1/history?limit=50&before=c%2F%2B1%3D", ok({ entries: [entry("Project created.", local(2026, 12, 1, 8, 0))], next_before: null }));
    renderWithProviders(<ProjectHistoryPage activeProject="p1" />);
    expect(await screen.findByText("Imported Wave 1.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Load earlier" }));
    expect(await screen.findByText("Project created.")).toBeInTheDocument();
    expect(screen.getByText("Imported Wave 1.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Load earlier" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Methods" }));
    expect(routerLocation().pathname).toBe("/methods/1");
    await userEvent.click(screen.getByRole("button", { name: /Imported Wave 1\./ }));
    expect(routerLocation().pathname).toBe("/files");
  });

  it("keeps what is listed when an older page fails", async () => {
    backend.on("GET", "/projects/p1/history?limit=50", ok({ entries: [entry("Imported.", local(2026, 12, 14, 10, 0))], next_before: "x" }));
    backend.on("GET", "/projects/p1/history?limit=50&before=x", json({ detail: "Could not load earlier history." }, { status: 500 }));
    renderWithProviders(<ProjectHistoryPage activeProject="p1" />);
    await userEvent.click(await screen.findByRole("button", { name: "Load earlier" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load earlier history.");
    expect(screen.getByText("Imported.")).toBeInTheDocument();
  });

  it.each([
    [ok({ entries: [], next_before: null }), "Nothing has happened in this project yet."],
    [json({ detail: "Could not load this project's history." }, { status: 500 }), "History could not be loaded."],
  ])("an empty or failed first page says so: %#", async (reply, heading) => {
    backend.on("GET", "/projects/p1/history", reply);
    renderWithProviders(<ProjectHistoryPage activeProject="p1" />);
    expect(await screen.findByRole("heading", { name: heading })).toBeInTheDocument();
  });

  it("tries the first page again", async () => {
    backend.on("GET", "/projects/p1/history", (_r, i) => (i === 0 ? json({ detail: "busy" }, { status: 503 }) : ok({ entries: [entry("Back.", local(2026, 12, 14, 10, 0))], next_before: null })));
    renderWithProviders(<ProjectHistoryPage activeProject="p1" />);
    await userEvent.click(await screen.findByRole("button", { name: "Try again" }));
    expect(await screen.findByText("Back.")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  it("reloads the first page when the backend comes back while an error shows", async () => {
    backend.on("GET", "/projects/p1/history", (_r, i) => (i === 0 ? Promise.reject(new TypeError("Failed to fetch")) : ok({ entries: [entry("Back again.", local(2026, 12, 14, 10, 0))], next_before: null })));
    let setStatus: (s: BackendStatus) => void = () => {};
    function WithStatus() {
      const [status, set] = useState<BackendStatus>("ok");
      setStatus = set;
      return (
        <BackendStatusContext.Provider value={status}>
          <ProjectHistoryPage activeProject="p1" />
        </BackendStatusContext.Provider>
      );
    }
    renderWithProviders(<WithStatus />);
    await screen.findByRole("heading", { name: "History could not be loaded." });
    act(() => setStatus("error"));
    act(() => setStatus("ok"));
    expect(await screen.findByText("Back again.")).toBeInTheDocument();
  });

  it("asks for a project first", () => {
    renderWithProviders(<ProjectHistoryPage activeProject={null} />);
    expect(screen.getByRole("heading", { name: "No active project" })).toBeInTheDocument();
    expect(backend.requests.some((r) => r.path.includes("/history"))).toBe(false);
  });
});
