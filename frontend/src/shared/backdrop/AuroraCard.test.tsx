import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { BRIDGE_GLOBAL } from "../shell/bridge";
import { SkipSetupConfirm } from "../setup/SkipSetupConfirm";
import { AuroraCard } from "./AuroraCard";
import { resetSoftwareRendering } from "./softwareRendering";

describe("the glass card", () => {
  it.each(["Enter", " "])("a clickable card answers the %j key like a click", (key) => {
    const onClick = vi.fn();
    render(<AuroraCard onClick={onClick} label="Open project">x</AuroraCard>);
    fireEvent.keyDown(screen.getByRole("button", { name: "Open project" }), { key });
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("a card without a click handler is not a button", () => {
    render(<AuroraCard>text</AuroraCard>);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("skipping set-up", () => {
  it.each([
    ["Yes, skip", "skip"],
    ["Continue setup", "continue"],
  ])("%s answers %s", (button, answer) => {
    const answers: string[] = [];
    render(<SkipSetupConfirm onSkip={() => answers.push("skip")} onContinue={() => answers.push("continue")} />);
    expect(screen.getByText("Skip setup?")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(answers).toEqual([answer]);
  });
});

describe("drawn by the processor", () => {
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
    resetSoftwareRendering();
  });

  it.each([
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
    [null, false],
  ])("a shell whose display renders with %s draws the card unblurred: %s", async (renderer, software) => {
    installFakeBridge().answer("graphics_renderer", renderer);
    const { container } = render(<AuroraCard>text</AuroraCard>);
    await act(async () => {});
    const card = container.querySelector(".aurora-card")!;
    expect(card.classList.contains("unblurred")).toBe(software);
    expect(card.classList.contains("drifting")).toBe(!software);
  });
});
