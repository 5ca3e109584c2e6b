// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, expectTypeOf, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { api, routePath, type ReplyOf } from "./api";
import { ApiError } from "./apiError";
import { useApiMutation } from "./useApi";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("the typed door", () => {
  it("fills in path values and the query, sends the body as JSON and resolves with data", async () => {
    backend.on("GET", "/projects/p%201/datasets", ok([{ id: "d1" }]));
    backend.on("PATCH", "/janitor/columns", ok({ saved: true }));
    expect(await api.get("/projects/{project_id}/datasets", { params: { path: { project_id: "p 1" } } })).toEqual([{ id: "d1" }]);
    expect(backend.requests.at(-1)?.path).toBe("/projects/p%201/datasets");
    await api.patch("/janitor/columns", { body: { dataset_id: "d1", column_name: "age", description: "years" } });
    const sent = backend.calls("PATCH", "/janitor/columns")[0];
    expect(JSON.parse(String(sent.body))).toEqual({ dataset_id: "d1", column_name: "age", description: "years" });
    expect(sent.headers.get("content-type")).toBe("application/json");
    expect(sent.headers.get("x-orven-token")).toBe("token-1");
  });

  it.each([
    ["a 4xx envelope", () => json({ success: false, error: "No such dataset", error_code: "not_found", detail: "No such dataset" }, { status: 404 }), 404, "not_found", "No such dataset"],
    ["a failure envelope with a success status", () => json({ success: false, error: "Broken", error_code: "broken" }), 200, "broken", "Broken"],
    ["a 5xx without words", () => new Response("oops", { status: 502 }), 502, undefined, "ORVEN's engine failed while answering (error 502)"],
    ["no answer at all", () => Promise.reject(new TypeError("Failed to fetch")), 0, undefined, "ORVEN's engine isn't responding"],
  ])("rejects %s with the one ApiError", async (_what, reply, status, code, text) => {
    backend.on("GET", "/janitor/columns?dataset_id=d1", reply as () => Response);
    const failure = await api.get("/janitor/columns", { params: { query: { dataset_id: "d1" } } }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status, code });
    expect((failure as ApiError).message).toContain(text);
  });

  it("lets a request asked to keep alive outlive the page", async () => {
    backend.on("POST", "/sheets/d1/ops", ok({}));
    const sent: RequestInit[] = [];
    const inner = globalThis.fetch;
    vi.stubGlobal("fetch", (url: RequestInfo | URL, init: RequestInit = {}) => {
      sent.push(init);
      return inner(url, init);
    });
    await api.post("/sheets/{dataset_id}/ops", { params: { path: { dataset_id: "d1" } }, body: { ops: [], batch_id: "b1" }, keepalive: true });
    expect(sent.at(-1)?.keepalive).toBe(true);
  });

  it("lets a cancelled call reject with its AbortError, not an ApiError", async () => {
    const c = new AbortController();
    c.abort();
    await expect(api.get("/hardware", { signal: c.signal })).rejects.toMatchObject({ name: "AbortError" });
  });

  it("hands over a reply that is not the envelope, and reads a failed one as the one ApiError", async () => {
    backend.on("GET", "/data/arrow", (_req, n) =>
      n === 0 ? new Response(new Uint8Array([1, 2, 3]), { status: 200 }) : json({ success: false, error: "No such dataset", error_code: "not_found" }, { status: 404 }),
    );
    const res = await api.response.get("/data/arrow", { params: { query: { dataset_name: "s" } } });
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
    const failure = await api.response.get("/data/arrow", { params: { query: { dataset_name: "s" } } }).catch((e: unknown) => e);
    expect(failure).toMatchObject({ status: 404, code: "not_found", message: "No such dataset" });
  });

  it("sends an upload's form as it is and resolves with the whole envelope", async () => {
    backend.on("POST", "/janitor/upload", json({ success: true, data: { dataset_name: "s" }, job_id: "j1" }));
    const form = new FormData();
    form.append("project_id", "p1");
    expect(await api.upload("/janitor/upload", form)).toMatchObject({ job_id: "j1" });
    const sent = backend.calls("POST", "/janitor/upload")[0];
    expect(sent.body).toBe(form);
    expect(sent.headers.get("content-type")).toBeNull();
  });

  it("sends an upload whose reply is a file and hands the file back, reading a refusal as the one ApiError", async () => {
    backend.on("POST", "/sandbox/batch-predict", (_req, n) =>
      n === 0 ? new Response("row,prediction\n1,2\n", { status: 200 }) : json({ success: false, error: "Columns missing: age", error_code: "missing_columns" }, { status: 422 }),
    );
    const form = new FormData();
    form.append("target_column", "y");
    const res = await api.response.upload("/sandbox/batch-predict", form);
    expect(await res.text()).toBe("row,prediction\n1,2\n");
    expect(backend.calls("POST", "/sandbox/batch-predict")[0].body).toBe(form);
    const failure = await api.response.upload("/sandbox/batch-predict", form).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 422, code: "missing_columns", message: "Columns missing: age" });
  });

  it("joins callers of a cached read into one request and keeps the reply for its time", async () => {
    backend.on("GET", "/hardware", ok({ tier: "cpu" }));
    const [a, b] = await Promise.all([api.cached("/hardware", { ttlMs: 60_000 }), api.cached("/hardware", { ttlMs: 60_000 })]);
    expect([a, b, await api.cached("/hardware", { ttlMs: 60_000 })]).toEqual([{ tier: "cpu" }, { tier: "cpu" }, { tier: "cpu" }]);
    expect(backend.calls("GET", "/hardware")).toHaveLength(1);
  });

  it("builds paths as the cache keys them", () => {
    expect(routePath("/a/{id}/b", { path: { id: "x/y" }, query: { n: 2, skip: null, tags: ["p", "q"] } })).toBe("/a/x%2Fy/b?n=2&tags=p&tags=q");
    expect(routePath("/a?x=1")).toBe("/a?x=1");
  });

  it("types a route's reply from the backend's description", () => {
    expectTypeOf<ReplyOf<"get", "/janitor/columns">>().toHaveProperty("columns");
    expectTypeOf(api.get<"/janitor/columns">).returns.resolves.toHaveProperty("dataset_id").toEqualTypeOf<string>();
    // A field the backend declares as always null is still part of the reply.
    type Refused = Extract<ReplyOf<"post", "/janitor/undo">, { outcome: "nothing_to_do" | "not_latest" }>;
    expectTypeOf<Refused>().toHaveProperty("operation_undone").toEqualTypeOf<null>();
    // Never run: the type checker (scripts/check.sh) holds each line to the schema.
    const misuses = async () => {
      // @ts-expect-error a route the backend does not serve
      await api.get("/no/such/route");
      // @ts-expect-error a route's path value is required
      await api.delete("/datasets/{dataset_id}");
      // @ts-expect-error a method the route does not answer
      await api.put("/janitor/columns", { body: {} });
      const { result } = renderHook(() => useApiMutation("/datasets/{dataset_id}", { method: "DELETE" }));
      // @ts-expect-error a typed change to a route with a path value needs its params
      await result.current.mutate();
    };
    void misuses;
  });
});
