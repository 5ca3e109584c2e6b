// @vitest-environment jsdom
import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { QueueJob } from "../../shared/enrichment/EnrichmentContext";
import { installFakeBackend, ok, type FakeBackend } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { queueJob } from "../../test/queueJob";
import { useCardHealth } from "./useCardHealth";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/data-health", (_req, n) => ok({ score: 70 + n, grade: "C", issues: [], dataset_id: "d1" }));
});

const health = (status: QueueJob["status"], job_id = "new") => queueJob({ job_id, status });
// The check kept from an earlier change, listed before a newer one.
const kept = queueJob({ job_id: "old", status: "complete", created_at: "2025-12-31T00:00:00" });

describe("a card's health score", () => {
  it.each<[string, QueueJob[][], number]>([
    // What the queue lists for the dataset, one list after another, and how often the score is read.
    ["a check that finishes", [[health("running")], [health("complete")]], 2],
    ["a check that leaves the queue", [[health("running")], []], 2],
    ["a check that fails", [[health("running")], [health("error")]], 1],
    ["a check beside the one kept from before", [[kept, health("pending")], [kept, health("running")], [kept, health("complete")]], 2],
    ["only the check kept from before", [[kept], [kept]], 1],
  ])("%s", async (_what, lists, reads) => {
    fakeClock();
    const { result, rerender } = renderHook(({ jobs }) => useCardHealth("survey", "d1", jobs), { initialProps: { jobs: lists[0] } });
    await waitFor(() => expect(result.current?.score).toBe(70));
    for (const jobs of lists.slice(1)) rerender({ jobs });
    // A read that should not happen would have been asked for well within a second of the page's time.
    await elapse(1000);
    await waitFor(() => expect(result.current?.score).toBe(70 + reads - 1));
    expect(backend.requests.filter((r) => r.path.startsWith("/data-health?"))).toHaveLength(reads);
  });
});
