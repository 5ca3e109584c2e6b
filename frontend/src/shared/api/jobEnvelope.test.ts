import { describe, expect, it } from "vitest";
import { readJobEnvelope } from "./jobEnvelope";

describe("readJobEnvelope", () => {
  it.each([
    [{ success: true, data: { status: "complete", result: { id: 1 } } }, "done"],
    [{ success: true, data: { status: "running", progress: 40 } }, "pending"],
    [{ success: true, data: { status: "cancelled" } }, "cancelled"],
    [{ success: true, data: { status: "error" } }, "failed"],
    [{ success: true, data: { status: "failed" } }, "failed"],
    [{ success: true, data: { status: "schema_mismatch" } }, "paused"],
    [{ success: true, data: { status: "paused" } }, "paused"],
    [{ success: true, data: {} }, "pending"],
    [{ success: true }, "unreadable"],
    [{ success: false, data: { status: "complete" } }, "unreadable"],
    [null, "unreadable"],
    ["text", "unreadable"],
  ])("%j is %s", (reply, phase) => {
    expect(readJobEnvelope(reply).phase).toBe(phase);
  });

  it("reads the fields with their defaults", () => {
    expect(readJobEnvelope({ success: true, data: { status: "running", progress: "x", error: 5 } })).toEqual({
      phase: "pending",
      status: "running",
      result: null,
      error: null,
      progress: 0,
      message: "",
      foreign: false,
      data: null,
    });
  });

  it("carries what a paused job asks about", () => {
    const r = readJobEnvelope({ success: true, data: { status: "schema_mismatch", data: { added: ["b"] } } });
    expect(r.phase).toBe("paused");
    expect(r.data).toEqual({ added: ["b"] });
  });

  it("keeps waiting on another client's finished job", () => {
    const reply = { success: true, data: { status: "complete", result: { owner: "other" } } };
    const r = readJobEnvelope(reply, { isMine: (res) => (res as { owner: string }).owner === "me" });
    expect(r).toMatchObject({ phase: "pending", foreign: true });
  });

  it("reads a job of the kind named, and a job of another kind as unreadable", () => {
    const appended = { success: true, data: { kind: "append", status: "complete", result: { rows_appended: 3 } } };
    expect(readJobEnvelope(appended, { kind: "append" })).toMatchObject({ phase: "done", result: { rows_appended: 3 } });
    expect(readJobEnvelope(appended, { kind: "upload" }).phase).toBe("unreadable");
    const asked = { success: true, data: { kind: "refresh", status: "schema_mismatch", result: { added: ["b"] } } };
    expect(readJobEnvelope(asked, { kind: "refresh" })).toMatchObject({ phase: "paused", data: { added: ["b"] } });
    expect(readJobEnvelope(asked, { kind: "sheet_import" }).phase).toBe("unreadable");
  });
});
