import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SkipSetupConfirm } from "../setup/SkipSetupConfirm";
import { AuroraCard } from "./AuroraCard";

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
