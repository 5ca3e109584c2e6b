import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend } from "../../test/fakeBackend";
import { resetWarmUp, warmUp } from "./warmup";

beforeEach(() => resetWarmUp());

describe("warm-up", () => {
  it("joins a running call, skips within 240 s, and warms again after a waiting reply", async () => {
    const backend = installFakeBackend();
    backend.on("POST", "/chat/warmup", (_req, n) => new Response(JSON.stringify({ success: true, data: { waiting: n === 1 } }), { status: 200 }));
    await Promise.all([warmUp(false, 0), warmUp(false, 0)]);
    expect(backend.calls("POST", "/chat/warmup")).toHaveLength(1);
    await warmUp(false, 100_000);
    expect(backend.calls("POST", "/chat/warmup")).toHaveLength(1);
    await warmUp(true, 100_000);
    expect(backend.calls("POST", "/chat/warmup")).toHaveLength(2);
    // That reply was still waiting: the next call warms at once.
    await warmUp(false, 101_000);
    expect(backend.calls("POST", "/chat/warmup")).toHaveLength(3);
  });
});
