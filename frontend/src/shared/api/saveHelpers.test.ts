import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { ENGINE_UNREACHABLE_TEXT } from "./errorMessages";
import { apiMutate, saveSetting } from "./saveHelpers";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("saveSetting and apiMutate", () => {
  it.each([
    ["envelope success", ok({ v: 1 }), { ok: true, data: { v: 1 }, error: null }, { ok: true, data: { v: 1 }, error: null }],
    ["success false", json({ success: false, error: "nope" }), { ok: false, data: null, error: "nope" }, { ok: false, data: null, error: "nope" }],
    ["validation list", json({ detail: [{ msg: "bad" }] }, { status: 422 }), { ok: false, data: null, error: "bad" }, { ok: false, data: null, error: "bad" }],
    ["empty OK body", new Response(null, { status: 204 }), { ok: false, data: null, error: "Save failed. Try again in a moment." }, { ok: true, data: null, error: null }],
  ])("%s", async (_n, reply, setting, mutate) => {
    backend.on("POST", "/s", () => reply.clone());
    expect(await saveSetting("/s", { a: 1 })).toEqual(setting);
    expect(await apiMutate("/s", { method: "POST" }, "Save failed. Try again in a moment.")).toEqual(mutate);
  });

  it("turns a backend that does not answer into the engine text", async () => {
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Failed to fetch")));
    expect(await saveSetting("/s", {})).toEqual({ ok: false, data: null, error: ENGINE_UNREACHABLE_TEXT });
  });
});
