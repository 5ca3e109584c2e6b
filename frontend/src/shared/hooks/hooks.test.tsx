import { act, renderHook, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { apaNote, methodsParagraph } from "../format/reportText";
import { honestProgressAt, useGeneration } from "./guards";
import { useFlaggedValuesSummary } from "./dataHooks";
import { IconButton, PrimaryButton } from "../components/Buttons";
import { zoomForKey } from "../display/zoom";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});
afterEach(() => vi.useRealTimers());

describe("flagged values summary", () => {
  it("reads again every 5 s while checking, and stops after 60 reads", async () => {
    vi.useFakeTimers();
    backend.on("GET", "/datasets/7/flags/summary", ok({ total: 3, checking: true }));
    const { result } = renderHook(() => useFlaggedValuesSummary(7));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(result.current).toEqual({ total: 3, checking: true });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000 * 70);
    });
    expect(backend.calls("GET", "/datasets/7/flags/summary")).toHaveLength(60);
    expect(result.current).toEqual({ total: 3, checking: false });
  });
});

describe("small helpers", () => {
  it("honest progress starts at 8 % and never reaches 93 %", () => {
    expect(honestProgressAt(0)).toBe(8);
    expect(honestProgressAt(6_000)).toBeCloseTo(93 - 85 / Math.E, 5);
    expect(honestProgressAt(1e9)).toBeLessThanOrEqual(93);
  });

  it("a generation is current until a newer one starts", () => {
    const { result } = renderHook(() => useGeneration());
    const a = result.current.start();
    expect(result.current.isCurrent(a)).toBe(true);
    const b = result.current.start();
    expect([result.current.isCurrent(a), result.current.isCurrent(b)]).toEqual([false, true]);
  });

  it("joins an answer with its caveats and notes a table", () => {
    expect(methodsParagraph(" Mean age was 41. ", ["Ten rows were excluded."])).toBe("Mean age was 41. Ten rows were excluded.");
    expect(methodsParagraph("x", [])).toBe("");
    expect(apaNote({ title: "Table 1", citation: null, note: "Values are means" })).toBe("Table 1. Values are means.");
    expect(apaNote({ title: "Table 1" })).toBe("");
  });

  it.each([
    ["100", { key: "=", metaKey: true, altKey: false }, "110"],
    ["125", { key: "+", metaKey: true, altKey: false }, "125"],
    ["100", { key: "-", metaKey: true, altKey: false }, "90"],
    ["110", { key: "0", metaKey: true, altKey: false }, "100"],
    ["100", { key: "=", metaKey: true, altKey: true }, null],
    ["100", { key: "=", metaKey: false, altKey: false }, null],
  ] as const)("zoom %s with %j", (current, key, next) => {
    expect(zoomForKey(current, key)).toBe(next);
  });
});

describe("buttons", () => {
  it("a loading button blocks clicks and says it is working", () => {
    const onClick = vi.fn();
    render(
      <PrimaryButton loading loadingText="Saving…" onClick={onClick}>
        Save
      </PrimaryButton>,
    );
    const button = screen.getByRole("button", { name: /Saving…/ });
    button.click();
    expect(onClick).not.toHaveBeenCalled();
    expect(button).toHaveAttribute("aria-busy", "true");
    expect(screen.getByRole("status")).toHaveTextContent("Working…");
  });

  it("an icon button without a label complains", () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<IconButton label="">x</IconButton>);
    expect(err).toHaveBeenCalledWith("IconButton requires aria-label");
  });
});
