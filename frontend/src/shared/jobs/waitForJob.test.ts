import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { waitForJob } from "./waitForJob";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("waiting for a job", () => {
  it("reports progress until the job ends and gives its result", async () => {
    backend.on("GET", "/jobs/j1", (_r, i) =>
      i < 2 ? ok({ status: "running", progress: 40 + i * 20, message: "copying" }) : ok({ status: "complete", progress: 100, result: { path: "/x.orven" } }),
    );
    const seen = vi.fn();
    const outcome = await waitForJob("j1", { intervalMs: 1, onProgress: seen });
    expect(outcome).toEqual({ status: "complete", result: { path: "/x.orven" }, error: null });
    expect(seen.mock.calls).toEqual([
      [40, "copying"],
      [60, "copying"],
    ]);
  });

  it.each([
    [ok({ status: "error", error: "Disk full" }), { status: "error", result: null, error: "Disk full" }],
    [json({ detail: "No job with id j1." }, { status: 404 }), { status: "lost", result: null, error: null }],
  ])("ends in failure without throwing: %#", async (reply, outcome) => {
    backend.on("GET", "/jobs/j1", reply);
    expect(await waitForJob("j1", { intervalMs: 1 })).toEqual(outcome);
  });
});
