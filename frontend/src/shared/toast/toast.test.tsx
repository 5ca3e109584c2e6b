import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { navigateTo, renderWithProviders } from "../../test/renderWithProviders";
import { useToast, type ToastApi } from "./ToastContext";
import { toastLifetime } from "./toastRules";

let api: ToastApi;
function Grab() {
  api = useToast();
  return null;
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  renderWithProviders(<Grab />, { route: "/files" });
});
afterEach(() => vi.useRealTimers());

describe("toast lifetimes", () => {
  it.each([
    [{ variant: "info", message: "x" }, 4000],
    [{ variant: "success", message: "x", action: { label: "Undo", onClick: () => {} } }, 8000],
    [{ variant: "progress", message: "x" }, 0],
    [{ variant: "error", message: "x", scope: "app" }, 0],
    [{ variant: "error", message: "short" }, 6000],
    [{ variant: "error", message: "m".repeat(100) }, 9000],
    [{ variant: "error", message: "m".repeat(400) }, 15000],
    [{ variant: "info", message: "x", duration: 0 }, 0],
  ] as const)("%j lasts %i ms", (t, ms) => {
    expect(toastLifetime(t)).toBe(ms);
  });
});

describe("when the same page error is raised twice", () => {
  it("keeps one toast and restarts its timer", async () => {
    act(() => void api.toast({ variant: "error", message: "Could not load." }));
    await advance(5000);
    act(() => void api.toast({ variant: "error", message: "Could not load." }));
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    await advance(5000);
    expect(screen.getByRole("alert")).toBeInTheDocument();
    await advance(1100);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("when the user navigates", () => {
  it("drops page errors after 3 s but keeps app errors", async () => {
    act(() => {
      api.toast({ variant: "error", message: "Page failure" });
      api.toast({ variant: "error", message: "App failure", scope: "app" });
    });
    await act(async () => navigateTo("/describe"));
    expect(screen.getByText("Page failure")).toBeInTheDocument();
    await advance(3000);
    expect(screen.queryByText("Page failure")).toBeNull();
    await advance(60_000);
    expect(screen.getByText("App failure")).toBeInTheDocument();
  });
});

describe("when many toasts are up", () => {
  it("shows the three newest, a +N more button, and every sticky warning", async () => {
    act(() => {
      api.toast({ variant: "warning", message: "Sticky", duration: 0 });
      for (const n of [1, 2, 3, 4, 5]) api.toast({ message: `Note ${n}` });
    });
    expect(screen.getByText("Sticky")).toBeInTheDocument();
    expect(screen.queryByText("Note 2")).toBeNull();
    expect(screen.getByText("Note 5")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "+2 more" }));
    expect(screen.getByText("Note 1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Show less" })).toBeInTheDocument();
  });

  it("runs an action and dismisses its toast", async () => {
    const onClick = vi.fn();
    act(() => void api.toast({ message: "Saved.", action: { label: "Show in folder", onClick } }));
    await userEvent.click(screen.getByRole("button", { name: "Show in folder" }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(screen.queryByText("Saved.")).toBeNull();
  });

  it("turns a progress toast into a timed success", async () => {
    let id = 0;
    act(() => void (id = api.toast({ variant: "progress", message: "Setting up…", progress: 8 })));
    await advance(30_000);
    act(() => api.update(id, { variant: "success", message: "Done.", duration: 4000 }));
    expect(screen.getByText("Done.")).toBeInTheDocument();
    await advance(4000);
    expect(screen.queryByText("Done.")).toBeNull();
  });
});
