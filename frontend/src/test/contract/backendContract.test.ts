import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { routeMatches, scanApiCalls, scanFakeRoutes, sourceFiles, type ApiCall } from "./apiCalls";
import { loadClientRoutes, type BackendRoute } from "./backendRoutes";
import { loadReplyFields, unknownFields, type ReplyFields, type TypedRead } from "./replyFields";
import { scanSourcesApart, type SourceScan } from "./sourceScan";

/**
 * Requests the page already makes to routes that later work adds to the
 * backend. Every entry says what still has to come before its route can be
 * built; an entry whose route the backend has gained fails the check until
 * removed.
 */
const ROUTES_STILL_TO_BUILD: { method: string; path: string; waitsFor: string }[] = [];

// Vitest runs from the web application's folder.
const src = join(process.cwd(), "src");

const fakeSources = () => sourceFiles(join(src, "test"), (p) => !/\.test\.tsx?$/.test(p) && !p.includes("contract"), src);
// Scanning every page file takes seconds (a minute on a busy machine): one scan, in a
// process of its own, serves every check below.
let pageScan: Promise<SourceScan> | undefined;
const SCAN_DEADLINE_MS = 600_000;
const scannedSources = () => (pageScan ??= scanSourcesApart(process.cwd()));
const scannedPages = async () => (await scannedSources()).pages;

const served = (routes: BackendRoute[], call: { method: string; path: string }) =>
  routes.some((r) => r.method === call.method && routeMatches(r.path, call.path));
const stillToBuild = (call: ApiCall) =>
  ROUTES_STILL_TO_BUILD.some((r) => r.method === call.method && routeMatches(r.path, call.path));
const show = (calls: ApiCall[]) => calls.map((c) => `${c.method} ${c.path} (${c.where})`);

/**
 * Calls through the typed client (`api.get("/route", …)`, a typed `useApiQuery`) are the
 * type checker's to judge; these read the requests the source writes as paths and check
 * each against the routes the generated client knows.
 */
describe("the page and the backend agree on the routes", () => {
  let backend: BackendRoute[] = [];
  beforeAll(async () => {
    backend = loadClientRoutes(join(src, "shared", "api", "schema.gen.ts"));
    // The scan is waited for here, with the same room as the reply fields' below, so that
    // no one check's deadline carries it. Alone it takes some 25 processor-seconds; in a
    // whole run on a slow machine, beside every other suite, it once took over three
    // minutes, so the deadline only bounds a scan that hangs.
    await scannedSources();
  }, SCAN_DEADLINE_MS);

  it("the generated client knows the backend's routes", () => {
    expect(backend.length).toBeGreaterThan(100);
    expect(backend).toContainEqual({ method: "GET", path: "/janitor/columns" });
    expect(backend).toContainEqual({ method: "PATCH", path: "/janitor/columns" });
    expect(backend).not.toContainEqual({ method: "PUT", path: "/janitor/columns" });
  });

  it("every request the page makes reaches a route the backend serves", async () => {
    const { calls } = await scannedPages();
    expect(calls.length).toBeGreaterThan(0);
    expect(show(calls.filter((c) => !served(backend, c) && !stillToBuild(c)))).toEqual([]);
  });

  it("the page's fake backend serves only routes the backend has", () => {
    const routes = scanFakeRoutes(fakeSources());
    expect(routes.length).toBeGreaterThan(0);
    expect(show(routes.filter((c) => !served(backend, c) && !stillToBuild(c)))).toEqual([]);
  }, 60_000);

  it("every request names its path and method in the source, so the check sees it", async () => {
    expect((await scannedPages()).unreadable).toEqual([]);
  }, 60_000);

  it("a route still to be built says what it waits for, is still missing and is still called", async () => {
    const used = [...(await scannedPages()).calls, ...scanFakeRoutes(fakeSources())];
    const stale = ROUTES_STILL_TO_BUILD.filter(
      (r) =>
        r.waitsFor.trim() === "" ||
        served(backend, r) ||
        !used.some((c) => c.method === r.method && routeMatches(r.path, c.path)),
    );
    expect(stale).toEqual([]);
  }, 60_000);
});

/**
 * Reply fields the page's types name that no reply of the backend's test run carried,
 * by route, each with why it stays: a field a reply carries only in a case no backend
 * test reaches. An entry whose field the record gains, or the page stops naming,
 * fails the check until removed.
 */
const FIELDS_NOT_RECORDED: { route: string; field: string; why: string }[] = [
];

describe("the page reads only reply fields the backend sends", () => {
  let reads: TypedRead[] = [];
  let recorded: ReplyFields = {};
  beforeAll(async () => {
    // The fields the backend's replies carried, as its test run recorded them
    // (backend/tests/kit/reply_fields.py says how to record them again).
    recorded = loadReplyFields(join(src, "test", "contract", "replyFields.json"));
    reads = (await scannedSources()).reads;
  }, SCAN_DEADLINE_MS);

  // Every (request, field) the page names that no recorded reply of its route carried.
  const unknown = () =>
    reads.flatMap((read) => (unknownFields(read, recorded) ?? []).map((field) => ({ read, field })));
  const excuses = (f: (typeof FIELDS_NOT_RECORDED)[number], u: { read: TypedRead; field: string }) => {
    const [method, route] = f.route.split(" ");
    return f.field === u.field && method === u.read.method && routeMatches(route, u.read.path);
  };

  it("every field a reply type names is one a reply of that route carried", () => {
    expect(reads.length).toBeGreaterThan(0);
    const left = unknown().filter((u) => !FIELDS_NOT_RECORDED.some((f) => excuses(f, u)));
    expect([...new Set(left.map((u) => `${u.read.method} ${u.read.path}: ${u.field} (${u.read.where})`))]).toEqual([]);
  });

  it("an excused field says why, is still named by the page and still missing from the record", () => {
    const found = unknown();
    expect(FIELDS_NOT_RECORDED.filter((f) => f.why.trim() === "" || !found.some((u) => excuses(f, u)))).toEqual([]);
  });
});

describe("checking reply fields", () => {
  const recorded: ReplyFields = { "PUT /agreements/{dataset_id}": ["data.notes", "data.raised_to_parent"], "GET /x": ["data.a", "job_id"] };
  // The agreement's save once put raised_to_parent beside data while the page read it inside.
  const read = (method: string, path: string, fields: string[]): TypedRead => ({ method, path, fields, where: "x.ts:1" });

  it.each([
    ["a field inside data", read("PUT", "/agreements/{param}", ["notes", "raised_to_parent"]), []],
    ["a field the reply puts beside data, not in it", read("GET", "/x", ["a", "job_id"]), ["job_id"]],
    ["a field no reply carried", read("PUT", "/agreements/{param}", ["raised"]), ["raised"]],
    ["a route no test reached is not judged", read("GET", "/y", ["a"]), null],
  ])("%s", (_what, r, expected) => {
    expect(unknownFields(r, recorded)).toEqual(expected);
  });
});

describe("reading requests from the source", () => {
  const scan = (text: string) => scanApiCalls([{ name: "x.ts", text }]);
  const calls = (text: string) => scan(text).calls.map((c) => `${c.method} ${c.path}`);

  it.each([
    ["a literal path", `apiJson("/projects")`, ["GET /projects"]],
    ["a template with values and a query", "apiJson(`/projects/${id}/files?x=${q}`)", ["GET /projects/{param}/files"]],
    ["the method in the options", `apiFetch("/projects", { method: "post", body })`, ["POST /projects"]],
    ["a path kept in a constant", "const path = `/datasets/${id}`; apiFetch(path, { method: \"DELETE\" })", ["DELETE /datasets/{param}"]],
    ["both sides of a condition", "const p = id === null ? null : `/a/${id}`; apiJson(p)", ["GET /a/{param}"]],
    ["a settings save, POST unless told", `saveSetting("/s", {}); saveSetting("/t", {}, { method: "PUT" })`, ["POST /s", "PUT /t"]],
    [
      "a local helper that passes its path on",
      `function post(path: string) { return apiFetch(path, { method: "POST" }); } post("/egress/record");`,
      ["POST /egress/record"],
    ],
    [
      "a hook's path used inside its effect",
      `function useThing(path: string) { useEffect(() => { void apiJson(path); }, [path]); } useThing("/hardware");`,
      ["GET /hardware"],
    ],
    ["a hook of the page's data layer", `useApiQuery(id ? \`/p/\${id}\` : null); useApiMutation("/p", { method: "PUT" })`, ["GET /p/{param}", "PUT /p"]],
    ["a plain fetch of the backend", "fetch(`${API_BASE}/health`, { signal })", ["GET /health"]],
    ["a fetch of anything else is not a request to the backend", `fetch("/demo/manifest.json")`, []],
  ])("%s", (_what, text, expected) => {
    expect(calls(text)).toEqual(expected);
    expect(scan(text).unreadable).toEqual([]);
  });

  it.each([
    ["a path from a call", `apiJson(pathFor(id))`],
    ["a method from a variable", `apiFetch("/a", { method: verb })`],
    ["a path handed in by a caller of an unnamed function", `[1].map((p) => apiJson(p))`],
  ])("%s is reported as unreadable", (_what, text) => {
    expect(scan(text).unreadable).toHaveLength(1);
  });

  it("reads the routes a fake backend serves, values as given", () => {
    const routes = scanFakeRoutes([{ name: "f.ts", text: `b.on("GET", "/projects/p1/datasets", ok([])).on("post", "/x?y=1", ok())` }]);
    expect(routes.map((r) => `${r.method} ${r.path}`).sort()).toEqual(["GET /projects/p1/datasets", "POST /x"]);
  });
});

describe("matching a request with a backend route", () => {
  it.each([
    ["/projects/{project_id}/datasets", "/projects/p1/datasets", true],
    ["/projects/{project_id}/datasets", "/projects/{param}/datasets", true],
    ["/projects/switch", "/projects/{param}", false],
    ["/projects/{project_id}", "/projects/", false],
    ["/projects", "/projects/p1", false],
    ["/files/{rest:path}", "/files/a/b/c", true],
    ["/activity/watches/{kind}/{dataset_id}", "/activity/watches/{param}", false],
  ])("%s answers %s: %s", (backendPath, pagePath, expected) => {
    expect(routeMatches(backendPath, pagePath)).toBe(expected);
  });
});
