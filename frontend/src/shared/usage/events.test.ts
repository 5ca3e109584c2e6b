import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { setUsageEnabled } from "./consent";
import { renderCrashKind, sendPatternsMapViewed, sendScreenExit, sendTiming, sendTourCompleted, sendTourSkipped, sendUiAction } from "./events";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("POST", "/telemetry/event", ok());
  setUsageEnabled(true);
});

async function sent() {
  await new Promise((r) => setTimeout(r, 0));
  return backend.calls("POST", "/telemetry/event").map((r) => JSON.parse(String(r.body)));
}

describe("typed usage events", () => {
  it("round and clamp numbers, and drop invalid names", async () => {
    sendTiming("page_load.chat", 12.6, true, "chat");
    sendTiming("Bad Name", 1, true, "chat");
    sendScreenExit("files", -5, 140.4, 2.5);
    sendUiAction({ action: "click", target: "nav.files", screen: "files" });
    expect(await sent()).toEqual([
      { event_name: "timing", payload: { span: "page_load.chat", duration_ms: 13, success: true, screen: "chat" } },
      { event_name: "screen_exit", payload: { screen: "files", dwell_ms: 0, max_scroll_pct: 100, interaction_count: 3 } },
      { event_name: "ui_action", payload: { action: "click", target: "nav.files", screen: "files", result: "ok" } },
    ]);
  });

  it("keep tour stops in range and patterns strengths to the three known", async () => {
    sendTourCompleted(0, 6);
    sendTourSkipped(9, 6);
    sendPatternsMapViewed("extreme", "none");
    sendPatternsMapViewed("strong", "rows");
    expect((await sent()).map((e) => e.payload)).toEqual([{ stops_seen: 1 }, { stop_index: 5 }, { strength: "strong", focus_required: "none" }]);
  });

  it.each([
    [new TypeError("x"), "type_error"],
    [new ReferenceError("x"), "reference_error"],
    [new RangeError("x"), "range_error"],
    [Object.assign(new Error("x"), { name: "ChunkLoadError" }), "chunk_load_error"],
    [Object.assign(new Error("x"), { name: "Loading chunk 4 failed" }), "chunk_load_error"],
    [new Error("x"), "other"],
  ])("render crash kind of %s", (error, kind) => {
    expect(renderCrashKind(error)).toBe(kind);
  });
});
