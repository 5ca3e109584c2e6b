import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it } from "vitest";
import { DisplayProviders, PageServices } from "../../../app/AppProviders";
import { installFakeBackend, json, ok, type FakeBackend } from "../../../test/fakeBackend";
import { BackgroundTab } from "./BackgroundTab";
import { cancelledText, clampIdleMinutes, newWindow } from "./backgroundRules";

describe("background work rules", () => {
  it.each([
    ["22:00", "06:00", "End time must be after start time."],
    ["09:00", "09:00", "End time must be after start time."],
    ["", "06:00", null],
    ["08:00", "09:30", { id: "7", start: "08:00", end: "09:30" }],
  ])("window %s to %s gives %j", (start, end, result) => expect(newWindow(start, end, 7)).toEqual(result));

  it.each([
    ["0", 1],
    ["", 1],
    ["x", 1],
    ["61", 60],
    ["12.4", 12],
  ])("idle minutes typed %s save as %d", (typed, n) => expect(clampIdleMinutes(typed)).toBe(n));

  it.each([
    [0, "No pending jobs to cancel."],
    [1, "Cancelled 1 pending job. They will not restart on their own."],
    [3, "Cancelled 3 pending jobs. They will not restart on their own."],
  ])("%d cancelled says %s", (n, text) => expect(cancelledText(n).text).toBe(text));
});

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/settings/enrichment", ok({ idle_only: false, idle_minutes: 5, power_mode: "low", schedule_windows: [] }));
  backend.on("GET", "/settings/watch-notifications", ok({ enabled: true }));
  backend.on("GET", "/activity/watches", ok({ watches: [{ id: "w1", kind: "health_score", dataset_id: "d/1", dataset_name: "Visits" }] }));
});

function renderTab() {
  return render(
    <DisplayProviders>
      <MemoryRouter>
        <PageServices>
          <BackgroundTab />
        </PageServices>
      </MemoryRouter>
    </DisplayProviders>,
  );
}

describe("the Background work tab", () => {
  it("adds a window, saving only the window list, and shows the scheduling note once", async () => {
    backend.on("POST", "/settings/enrichment", (req) => ok({ idle_only: false, idle_minutes: 5, power_mode: "low", ...JSON.parse(String(req.body)) }));
    renderTab();
    await userEvent.click(await screen.findByRole("button", { name: "Add Window" }));
    await userEvent.type(screen.getByLabelText("From"), "01:00");
    await userEvent.type(screen.getByLabelText("To"), "05:00");
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(await screen.findByText("01:00 → 05:00")).toBeInTheDocument();
    const [sent] = backend.calls("POST", "/settings/enrichment");
    expect(Object.keys(JSON.parse(String(sent.body)))).toEqual(["schedule_windows"]);
    await userEvent.click(await screen.findByRole("button", { name: "Got it" }));
    expect(localStorage.getItem("orven-scheduler-popup-shown")).toBe("true");
  });

  it("a refused change goes back and says why", async () => {
    backend.on("POST", "/settings/enrichment", () => json({ success: false, error: "Not now." }, { status: 422 }));
    renderTab();
    const full = await screen.findByRole("radio", { name: "full" });
    await userEvent.click(full);
    expect(await screen.findByRole("alert")).toHaveTextContent("Not now.");
    expect(full).toHaveAttribute("aria-checked", "false");
  });

  it("removes a watch with its id encoded, and keeps it when the backend refuses", async () => {
    backend.on("DELETE", "/activity/watches/health_score/d%2F1", () => json({ success: false, error: "no" }, { status: 500 }));
    renderTab();
    const remove = await screen.findByRole("button", { name: "Stop watching Visits" });
    await userEvent.click(remove);
    expect(await screen.findByText("Couldn't remove that watch. Try again.")).toBeInTheDocument();
    backend.on("DELETE", "/activity/watches/health_score/d%2F1", ok({ watched: false }));
    await userEvent.click(remove);
    await waitFor(() => expect(screen.queryByText("Visits")).toBeNull());
  });

  it("switching alerts off saves it, and a failed save switches back", async () => {
    backend.on("POST", "/settings/watch-notifications", () => json({ success: false }, { status: 500 }));
    renderTab();
    const toggle = await screen.findByRole("switch", { name: "Notify me outside ORVEN when a watched metric drops" });
    await userEvent.click(toggle);
    expect(await screen.findByText("Couldn't save that notification setting. Try again.")).toBeInTheDocument();
    expect(toggle).toBeChecked();
  });
});
