import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect, useRef, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EnrichmentProvider } from "../../../shared/enrichment/EnrichmentContext";
import { BRIDGE_GLOBAL } from "../../../shared/shell/bridge";
import { installFakeBackend, json, ok, type FakeBackend } from "../../../test/fakeBackend";
import { installFakeBridge } from "../../../test/fakeBridge";
import { elapse, fakeClock } from "../../../test/fakeTime";
import { queueJob } from "../../../test/queueJob";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { BackgroundTab } from "./BackgroundTab";
import { cancelledText, clampIdleMinutes, newWindow, notificationHint, sendTestNotification, testResultText } from "./backgroundRules";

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

  it.each([
    // permission state, answer when asked, notification shown, result, usage, asked, notified
    ["granted", "", true, "sent", "ok", false, true],
    ["unknown", "", true, "sent", "ok", false, true],
    ["granted", "", false, "failed", "error", false, true],
    ["denied", "", true, "off", "denied", false, false],
    ["not_determined", "granted", true, "sent", "ok", true, true],
    ["not_determined", "denied", true, "off", "denied", true, false],
  ])("test notification with permission %s (asked: %s, shown: %s) is %s", async (state, asked, shown, result, usage, wasAsked, wasNotified) => {
    const calls: string[] = [];
    const out = await sendTestNotification({
      permissionState: async () => state,
      requestPermission: async () => {
        calls.push("ask");
        return asked;
      },
      notify: async (title, body) => {
        calls.push(`${title}: ${body}`);
        return shown;
      },
    });
    expect(out).toEqual({ result, usage });
    expect(calls.includes("ask")).toBe(wasAsked);
    expect(calls.includes("ORVEN: This is what a watched-metric alert looks like.")).toBe(wasNotified);
  });

  it("test result lines end with the platform's hint", () => {
    expect(testResultText("off", notificationHint(false))).toBe("Notifications are off for ORVEN, so no test was sent. Turn them on in Settings > System > Notifications > ORVEN.");
    expect(testResultText("failed", notificationHint(true))).toBe("The test notification could not be shown. Turn them on in System Settings > Notifications > ORVEN.");
  });
});

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/settings/enrichment", ok({ idle_only: false, idle_minutes: 5, power_mode: "low", schedule_windows: [] }));
  backend.on("GET", "/settings/watch-notifications", ok({ enabled: true }));
  backend.on("GET", "/activity/watches", ok({ watches: [{ id: "w1", kind: "health_score", dataset_id: "d/1", dataset_name: "Visits" }] }));
});

function renderTab(props: { scrollToQueue?: boolean } = {}) {
  return renderWithProviders(<BackgroundTab {...props} />);
}

describe("the Background work tab", () => {
  it.each([true, false])("opened for the failed jobs (%s), the queue heading takes focus", async (scroll) => {
    renderTab({ scrollToQueue: scroll });
    const heading = await screen.findByRole("heading", { name: "Queue" });
    expect(heading === document.activeElement).toBe(scroll);
  });

  describe("opened from the failed-jobs notice", () => {
    /** The frame around a page: it focuses its own container once the page is in (after the page's effects). */
    function Frame({ children }: { children: ReactNode }) {
      const box = useRef<HTMLDivElement>(null);
      useEffect(() => box.current?.focus({ preventScroll: true }), []);
      return (
        <div ref={box} tabIndex={-1}>
          {children}
        </div>
      );
    }
    /** Each call of scrollIntoView, with what the tab showed at that moment. */
    let scrolls: { id: string; settingsShown: boolean; queueShown: boolean }[];
    beforeEach(() => {
      scrolls = [];
      HTMLElement.prototype.scrollIntoView = vi.fn(function (this: HTMLElement) {
        scrolls.push({ id: this.id, settingsShown: screen.queryByLabelText("Minutes idle before starting") !== null, queueShown: screen.queryByRole("list", { name: "Queue" }) !== null });
      });
    });
    afterEach(() => {
      delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    });
    const later = () => {
      let answer!: () => void;
      const answered = new Promise<void>((r) => (answer = r));
      return { answer, answered };
    };

    it.each(["/settings/enrichment", "/enrichment/queue"] as const)("keeps the queue focused and scrolls to it once both reads answered, %s last", async (last) => {
      const reads = { "/settings/enrichment": later(), "/enrichment/queue": later() };
      const settings = { idle_only: true, idle_minutes: 5, power_mode: "low", schedule_windows: [{ id: "1", start: "01:00", end: "05:00" }] };
      backend.on("GET", "/settings/enrichment", async () => (await reads["/settings/enrichment"].answered, ok(settings)));
      backend.on("GET", "/enrichment/queue", async () => (await reads["/enrichment/queue"].answered, ok([queueJob({ status: "error", error: "Out of memory" })])));
      backend.on("GET", "/enrichment/queue/progress", ok({ total: 1, remaining: 0, errored: 1 }));
      renderWithProviders(
        <EnrichmentProvider activeProjectId="p1" activeDataset="survey">
          <Frame>
            <BackgroundTab scrollToQueue />
          </Frame>
        </EnrichmentProvider>,
      );
      const heading = await screen.findByRole("heading", { name: "Queue" });
      const first = last === "/settings/enrichment" ? "/enrichment/queue" : "/settings/enrichment";
      reads[first].answer();
      await waitFor(() => expect(backend.calls("GET", last)).not.toHaveLength(0));
      // A read that hangs does not keep the queue out of view.
      await waitFor(() => expect(scrolls.map((x) => x.id)).toContain("queue-h"));
      const before = scrolls.length;
      reads[last].answer();
      await waitFor(() => expect(scrolls.slice(before)).toContainEqual({ id: "queue-h", settingsShown: true, queueShown: true }));
      expect(document.activeElement).toBe(heading);
    });

    it("leaves focus and the scroll where the user put them before the reads answered", async () => {
      const settings = later();
      backend.on("GET", "/settings/enrichment", async () => (await settings.answered, ok({ idle_only: false, idle_minutes: 5, power_mode: "low", schedule_windows: [{ id: "1", start: "01:00", end: "05:00" }] })));
      backend.on("GET", "/enrichment/queue", ok([]));
      fakeClock();
      renderWithProviders(
        <EnrichmentProvider activeProjectId="p1" activeDataset="survey">
          <BackgroundTab scrollToQueue />
        </EnrichmentProvider>,
      );
      await screen.findByText("Queue is empty.");
      await waitFor(() => expect(scrolls.map((x) => x.id)).toContain("queue-h"));
      const before = scrolls.length;
      screen.getByRole("radio", { name: "full" }).focus();
      window.dispatchEvent(new WheelEvent("wheel", { deltaY: 120 }));
      settings.answer();
      await screen.findByText("01:00 → 05:00");
      // The scroll to the queue waits only for the fonts and one turn of the page's timers:
      // it would have come well within a second of the page's time.
      await elapse(1000);
      expect(scrolls.slice(before)).toEqual([]);
      expect(document.activeElement).toBe(screen.getByRole("radio", { name: "full" }));
    });
  });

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

describe("notifications inside the shell", () => {
  function installShell(answers: Record<string, unknown>) {
    const shell = installFakeBridge();
    for (const [cmd, value] of Object.entries(answers)) shell.answer(cmd, value);
    return shell;
  }
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
  });

  it("outside the shell there is no test button", async () => {
    renderTab();
    await screen.findByRole("switch", { name: "Notify me outside ORVEN when a watched metric drops" });
    expect(screen.queryByRole("button", { name: "Send a test notification" })).toBeNull();
  });

  it("warns when the shell held an alert back, and sends the test notification", async () => {
    const sent = installShell({ notification_permission_state: "granted", watch_alerts_blocked: true, notify: "plugin" });
    renderTab();
    expect(await screen.findByRole("alert")).toHaveTextContent("Watched-metric alerts cannot be delivered: notifications are off for ORVEN.");
    await userEvent.click(screen.getByRole("button", { name: "Send a test notification" }));
    expect(await screen.findByText(/^Test notification requested\. If no banner appeared/)).toBeInTheDocument();
    expect(sent.calls("notify").map((c) => c.args)).toEqual([{ title: "ORVEN", body: "This is what a watched-metric alert looks like." }]);
  });

  it("a refused permission shows the alert and sends nothing", async () => {
    const sent = installShell({ notification_permission_state: "denied", watch_alerts_blocked: false, notify: "plugin" });
    renderTab();
    await userEvent.click(await screen.findByRole("button", { name: "Send a test notification" }));
    expect(await screen.findByText(/^Notifications are off for ORVEN, so no test was sent\./)).toBeInTheDocument();
    expect(screen.getByRole("alert")).toBeInTheDocument();
    expect(sent.calls("notify")).toEqual([]);
  });

  it("no alert while notifications are allowed and nothing was held back", async () => {
    installShell({ notification_permission_state: "granted", watch_alerts_blocked: false, notify: "failed" });
    renderTab();
    await userEvent.click(await screen.findByRole("button", { name: "Send a test notification" }));
    expect(await screen.findByText(/^The test notification could not be shown\./)).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
