// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok } from "../../test/fakeBackend";
import { ReplayDialog } from "./ReplayDialog";

describe("replaying another dataset's steps", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("lists the source's replayable steps and, behind one line, the ones that cannot be carried over", async () => {
    installFakeBackend()
      .on("GET", "/projects/p/datasets", ok([{ id: "1", display_name: "d" }, { id: "2", display_name: "source" }]))
      .on(
        "GET",
        "/janitor/recipe",
        json({
          success: true,
          data: [{ op: "fill_missing", params: {}, sentence: "Filled gaps in age." }],
          data_omitted: [{ label: "Filled gaps with AI.", reason: "It needs the model." }],
        }),
      );
    render(<ReplayDialog ds={{ name: "d", id: "1" }} projectId="p" onClose={() => {}} onApplied={() => {}} />);
    await userEvent.selectOptions(await screen.findByRole("combobox"), await screen.findByRole("option", { name: "source" }));
    expect(await screen.findByText("fill missing")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /These 1 cannot be carried over/ }));
    expect(screen.getByText("Filled gaps with AI. It needs the model.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Apply 1 step(s)" })).toBeEnabled();
  });

  it.each([
    ["a refusal, in the backend's words", json({ success: false, error: "Source and target are the same.", error_code: "invalid", detail: "Source and target are the same." }, { status: 422 }), "Source and target are the same."],
    ["an unreadable failure, as a failed replay", new Response("boom", { status: 500 }), "Replay failed"],
  ])("shows %s", async (_what, reply, text) => {
    installFakeBackend()
      .on("GET", "/projects/p/datasets", ok([{ id: "2", display_name: "source" }]))
      .on("GET", "/janitor/recipe", json({ success: true, data: [{ op: "trim", params: {}, sentence: "Trimmed." }], data_omitted: [] }))
      .on("POST", "/janitor/replay", () => reply.clone());
    render(<ReplayDialog ds={{ name: "d", id: "1" }} projectId="p" onClose={() => {}} onApplied={() => {}} />);
    await userEvent.selectOptions(await screen.findByRole("combobox"), await screen.findByRole("option", { name: "source" }));
    await userEvent.click(await screen.findByRole("button", { name: "Apply 1 step(s)" }));
    expect((await screen.findByRole("alert")).textContent).toContain(text);
  });
});
