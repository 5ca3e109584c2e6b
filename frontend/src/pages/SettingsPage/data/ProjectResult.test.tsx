import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, expect, it } from "vitest";
import { ProjectResult } from "./ProjectResult";

afterEach(() => localStorage.clear());

it("shows the result and goes to the project it remembered as the active one", () => {
  render(
    <MemoryRouter initialEntries={["/settings"]}>
      <Routes>
        <Route path="/settings" element={<ProjectResult lines={['Imported "Trial": 2 dataset(s).']} projectId="p9" projectName="Trial" />} />
        <Route path="/" element={<p>home</p>} />
      </Routes>
    </MemoryRouter>,
  );
  expect(screen.getByText('Imported "Trial": 2 dataset(s).')).toBeInTheDocument();
  fireEvent.click(screen.getByRole("button", { name: "Go to project →" }));
  expect(screen.getByText("home")).toBeInTheDocument();
  expect([localStorage.getItem("orven-active-project"), localStorage.getItem("orven-active-project-name")]).toEqual(["p9", "Trial"]);
});

it("offers no way to a project when the result names none", () => {
  render(<MemoryRouter><ProjectResult lines={["Merge complete: 0 added, 0 updated, 0 unchanged."]} /></MemoryRouter>);
  expect(screen.queryByRole("button", { name: "Go to project →" })).toBeNull();
});
