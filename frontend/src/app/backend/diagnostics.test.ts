import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { mergeHealth } from "../../shared/backend/healthData";
import { DiagnosticQueue } from "./clientDiagnostics";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("client diagnostics", () => {
  it.each([
    ["an OK answer", ok(), 0],
    ["a 422 answer", json({ detail: [] }, { status: 422 }), 0],
    ["a server error", json({}, { status: 500 }), 2],
  ])("are delivered in order; %s leaves %i queued", async (_n, reply, left) => {
    backend.on("POST", "/system/diagnostics/client-event", () => reply.clone());
    const q = new DiagnosticQueue();
    q.push({ code: "engine_unreachable" });
    q.push({ code: "health_poll_failed", reason: "timeout", count: 2 });
    await q.deliver();
    expect(q.size).toBe(left);
  });

  it("keep at most ten, with numbers rounded and clamped", async () => {
    backend.on("POST", "/system/diagnostics/client-event", ok());
    const q = new DiagnosticQueue();
    for (let i = 0; i < 12; i++) q.push({ code: "health_timer_late", ms_late: 5_000_000 + i, timeout_ms: 1500.6 });
    expect(q.size).toBe(10);
    await q.deliver();
    const first = JSON.parse(String(backend.calls("POST", "/system/diagnostics/client-event")[0].body));
    expect(first).toMatchObject({ code: "health_timer_late", ms_late: 3_600_000, timeout_ms: 1501 });
  });
});

describe("health data", () => {
  it("fills the defaults the frame relies on", () => {
    const h = mergeHealth(null, { version: "1" });
    expect(h).toMatchObject({ ollama_running: true, ollama_has_required_model: true, inference_backend: "ollama", db_integrity: true, migration_ok: true, migration_ahead: false });
    expect(h.external_access_lockdown).toEqual({ enabled: true, armed: true, error: null, checked_at: null });
  });

  it("keeps unchanged object fields, ignoring the lockdown's check time", () => {
    const a = mergeHealth(null, { schema: { busy: false }, external_access_lockdown: { enabled: true, armed: true, error: null, checked_at: "t1" } });
    const b = mergeHealth(a, { schema: { busy: false }, external_access_lockdown: { enabled: true, armed: true, error: null, checked_at: "t2" } });
    expect(b.schema).toBe(a.schema);
    expect(b.external_access_lockdown).toBe(a.external_access_lockdown);
    const c = mergeHealth(b, { schema: { busy: true }, external_access_lockdown: { enabled: true, armed: false, error: null, checked_at: "t3" } });
    expect(c.schema).not.toBe(b.schema);
    expect(c.external_access_lockdown).not.toBe(b.external_access_lockdown);
  });
});
