import { fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { DEMO_BUSY_TEXT, DEMO_QUIRKS_TEXT, DemoCard } from "./DemoCard";
import type { DemoType } from "./demoTypes";
import { useDemoLibrary } from "./useDemoLibrary";

const TYPE: DemoType = {
  id: "diabetes",
  title: "Diabetes Hospital Readmissions",
  tagline: "Synthetic encounters.",
  icon: "stethoscope",
  levels: {
    small: { file: "d_small.csv", artifacts: "d_small.json", rows: 700, columns: 23 },
    large: { file: "d_large.csv", artifacts: "d_large.json", rows: 12000, columns: 23 },
  },
  source: { name: "Synthetic rows made by ORVEN's demo generator", license: "CC0 1.0" },
};

describe("a demo card", () => {
  it.each([
    ["large", "12,000 rows · 23 cols"],
    ["small", "700 rows · 23 cols"],
    ["huge", "700 rows · 23 cols"],
  ])("at level %s shows %s and credits the data", (level, shape) => {
    render(<DemoCard type={TYPE} level={level} onSelect={() => {}} />);
    expect(screen.getByRole("heading", { name: TYPE.title })).toBeInTheDocument();
    expect(screen.getByText(shape)).toBeInTheDocument();
    expect(screen.getByText("Data: Synthetic rows made by ORVEN's demo generator. Licence: CC0 1.0")).toBeInTheDocument();
    expect(screen.queryByText(DEMO_QUIRKS_TEXT)).toBeNull();
    expect(screen.queryByText(DEMO_BUSY_TEXT)).toBeNull();
  });

  it("shows the quirks note, the busy line, no licence part without a licence and no shape without counts", () => {
    const type: DemoType = { ...TYPE, teaching_notice: "Ages are off.", source: { name: "Me" }, levels: { small: { file: "a", artifacts: "b" } } };
    render(<DemoCard type={type} level="small" onSelect={() => {}} busy />);
    expect(screen.getByText(DEMO_QUIRKS_TEXT)).toBeInTheDocument();
    expect(screen.getByText(DEMO_BUSY_TEXT)).toBeInTheDocument();
    expect(screen.getByText("Data: Me")).toBeInTheDocument();
    expect(screen.queryByText(/rows ·/)).toBeNull();
  });

  it("selects on click, Enter and Space with its type and level", () => {
    const onSelect = vi.fn();
    render(<DemoCard type={TYPE} level="large" onSelect={onSelect} />);
    const card = screen.getByRole("button");
    fireEvent.click(card);
    fireEvent.keyDown(card, { key: "Enter" });
    fireEvent.keyDown(card, { key: " " });
    fireEvent.keyDown(card, { key: "a" });
    expect(onSelect.mock.calls).toEqual([
      [TYPE, "large"],
      [TYPE, "large"],
      [TYPE, "large"],
    ]);
  });
});

describe("the demo library", () => {
  let backend: FakeBackend;
  beforeEach(() => {
    backend = installFakeBackend();
  });

  it.each([
    ["the catalogue and the backend's level", json({ version: 1, types: [TYPE] }), ok({ level: "large" }), [TYPE], "large"],
    ["a level the page does not know", json({ version: 1, types: [TYPE] }), ok({ level: "huge" }), [TYPE], "small"],
    ["a failed level request", json({ version: 1, types: [TYPE] }), json({ detail: "x" }, { status: 500 }), [TYPE], "small"],
    ["a catalogue that does not load", json({ detail: "x" }, { status: 404 }), ok({ level: "large" }), [], "large"],
    ["a catalogue whose types are not a list", json({ types: {} }), ok({ level: "small" }), [], "small"],
  ])("reads %s", async (_label, manifest, level, types, expectedLevel) => {
    backend.on("GET", "/demo/manifest.json", manifest).on("GET", "/demo/level", level);
    const { result } = renderHook(() => useDemoLibrary());
    expect(result.current.loaded).toBe(false);
    await waitFor(() => expect(result.current.loaded).toBe(true));
    expect(result.current.types).toEqual(types);
    expect(result.current.level).toBe(expectedLevel);
  });
});
