import { beforeEach, describe, expect, it } from "vitest";
import { ENGINE_UNREACHABLE_TEXT } from "../api/errorMessages";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { startJobRequest } from "./uploadRequest";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

const FALLBACK = "Append failed.";

describe("starting a job", () => {
  it.each([
    ["a job id in the data", () => ok({ job_id: "j1" }), { kind: "job", jobId: "j1" }],
    ["a job id beside the data", () => json({ success: true, job_id: "j2", data: {} }), { kind: "job", jobId: "j2" }],
    ["data of a start that finished at once", () => ok({ rows_added: 3 }), { kind: "data", data: { rows_added: 3 } }],
    ["a name in use", () => json({ detail: { error: "dataset_exists", reason: "A dataset named visits exists." } }, { status: 409 }),
      { kind: "refused", message: "A dataset named visits exists.", nameTaken: true, alreadyCompleted: false }],
    ["this very file imported before", () => json({ detail: { error: "dataset_exists", already_completed: true, reason: "Imported before." } }, { status: 409 }),
      { kind: "refused", message: "Imported before.", nameTaken: false, alreadyCompleted: true }],
    ["the request's fields refused", () => json({ detail: [{ msg: "dataset_id is required" }, { msg: "column_mapping is required" }] }, { status: 422 }),
      { kind: "refused", message: "dataset_id is required; column_mapping is required", nameTaken: false }],
    ["a refusal with a code", () => json({ success: false, error: "The source file is gone.", error_code: "source_unavailable" }, { status: 409 }),
      { kind: "refused", code: "source_unavailable", message: "The source file is gone." }],
    ["a failure envelope with a success status", () => json({ success: false, error: "Nothing to append." }), { kind: "refused", message: "Nothing to append." }],
    ["a 5xx without words", () => new Response("oops", { status: 502 }), { kind: "refused", message: FALLBACK }],
    ["no answer at all", () => Promise.reject(new TypeError("Failed to fetch")), { kind: "unreachable", message: ENGINE_UNREACHABLE_TEXT }],
  ])("reads %s", async (_what, reply, expected) => {
    backend.on("POST", "/janitor/append", reply as () => Response);
    expect(await startJobRequest("/janitor/append", { dataset_id: "d1" }, undefined, FALLBACK)).toMatchObject(expected);
  });

  it("sends an object as JSON and a form as it is", async () => {
    backend.on("POST", "/janitor/append", ok({ job_id: "j1" }));
    backend.on("POST", "/janitor/upload", ok({ job_id: "j2" }));
    await startJobRequest("/janitor/append", { dataset_id: "d1" }, undefined, FALLBACK);
    const form = new FormData();
    form.append("header_rows", "1");
    await startJobRequest("/janitor/upload", form, undefined, FALLBACK);
    const [sent] = backend.calls("POST", "/janitor/append");
    expect(JSON.parse(String(sent.body))).toEqual({ dataset_id: "d1" });
    expect(sent.headers.get("content-type")).toBe("application/json");
    expect(backend.calls("POST", "/janitor/upload")[0].body).toBeInstanceOf(FormData);
  });

  it("answers a stop as stopped", async () => {
    backend.on("POST", "/janitor/append", () => new Promise<Response>(() => {}));
    const stop = new AbortController();
    const pending = startJobRequest("/janitor/append", { dataset_id: "d1" }, stop.signal, FALLBACK);
    stop.abort();
    expect(await pending).toEqual({ kind: "aborted" });
  });
});
