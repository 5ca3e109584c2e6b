import { describe, expect, it } from "vitest";
import { pendingReasonText } from "../../../shared/format/jobLabels";
import { friendlyError, groupJobs, hiddenText, normaliseError, queueView, type QueueEntry } from "./queueList";

const job = (id: number, status: QueueEntry["status"], extra: Partial<QueueEntry> = {}): QueueEntry => ({
  job_id: String(id),
  job_type: "data_health_precompute",
  status,
  dataset_name: `d${id}`,
  project_id: "p",
  error: null,
  cancel_requested: false,
  created_at: `2026-01-01T00:00:${String(id).padStart(2, "0")}`,
  started_at: null,
  completed_at: status === "complete" || status === "error" ? `2026-01-01T01:00:${String(id).padStart(2, "0")}` : null,
  ...extra,
});

describe("queue list", () => {
  it("fifteen complete and two failed: failures first, eight complete, seven hidden", () => {
    const jobs = [...Array.from({ length: 15 }, (_, i) => job(i + 1, "complete")), job(40, "error", { error: "a" }), job(41, "error", { error: "b" })];
    const view = queueView(jobs);
    expect(view.rows.map((r) => r.status)).toEqual(["error", "error", ...Array(8).fill("complete")]);
    expect(view.rows[2].job_id).toBe("15");
    expect(view.hiddenCompleted).toBe(7);
    expect(hiddenText(view.hiddenCompleted)).toBe("7 completed jobs hidden");
  });

  it("groups two pending jobs of one type on one dataset, keeping the newest", () => {
    const rows = groupJobs([job(1, "pending", { dataset_name: "x" }), job(2, "pending", { dataset_name: "x" })]);
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ job_id: "2", repeats: 2 });
  });

  it("never groups running or failed jobs, and orders by status rank", () => {
    const rows = groupJobs([job(1, "cancelled"), job(2, "running", { dataset_name: "x" }), job(3, "running", { dataset_name: "x" }), job(4, "error", { dataset_name: "y", error: "e" }), job(5, "error", { dataset_name: "y", error: "e" }), job(6, "pending")]);
    expect(rows.map((r) => r.status)).toEqual(["error", "error", "running", "running", "pending", "cancelled"]);
  });

  it("a failed job beyond the first ten is still shown", () => {
    const jobs = [...Array.from({ length: 12 }, (_, i) => job(i + 1, "running")), job(30, "error", { error: "x" })];
    expect(queueView(jobs).rows.filter((r) => r.status === "error")).toHaveLength(1);
  });

  it("an error shared by failed jobs shows once, normalised", () => {
    const view = queueView([
      job(1, "error", { error: "Restart Attempt Failed (engine_down):  gone" }),
      job(2, "error", { error: "RESTART ATTEMPT FAILED (x9): gone" }),
      job(3, "error", { error: "restart attempt failed (engine_down):  gone" }),
    ]);
    expect(view.sharedFailures).toEqual([{ error: "restart attempt failed:  gone", count: 2 }]);
    expect(normaliseError("restart attempt failed (Engine_Down): x")).toBe("restart attempt failed (Engine_Down): x");
    expect(normaliseError("Restart Attempt Failed (a-b): x")).toBe("Restart Attempt Failed (a-b): x");
  });

  it.each([
    ["Constraint Error: Duplicate key 3", "Two encoding runs overlapped; ORVEN will retry."],
    ["IO Error: Could not set lock on file", "ORVEN's database was busy; it will retry automatically."],
    ["database is locked", "ORVEN's database was busy; it will retry automatically."],
    ["something else", null],
  ])("%s reads as %s", (error, text) => expect(friendlyError(error)).toBe(text));
});

it("schedule and idle holds are said in words", () => {
  expect(pendingReasonText({ outside_window: 2, not_idle: 1 })).toBe(
    "2 jobs are waiting for one of your scheduled time windows. 1 job is waiting until you have been idle for the time you set.",
  );
});
