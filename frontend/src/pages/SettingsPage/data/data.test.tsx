import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok, type FakeBackend } from "../../../test/fakeBackend";
import { elapse } from "../../../test/fakeTime";
import { fileToBackendPath } from "./fileToBackendPath";
import { JobBlock } from "./JobBlock";
import { LOST_CONTACT_TEXT, TOO_LONG_TEXT, useJobPoller, type JobState } from "./jobPoller";

const aborted = () => Promise.reject(new DOMException("The operation was aborted.", "AbortError"));

const job = (fields: Record<string, unknown>) => ok({ kind: "backup_export", ...fields });
const backedUp = { path: "/x", file_path: "/x", size_bytes: 10, members: 2, tables: 1 };

/** Follows job `id` as a section does; unmounting the section ends the polling. */
function follow(id: string) {
  const seen: JobState[] = [];
  const section = renderHook(() => useJobPoller("backup_export"));
  act(() => section.result.current(id, (d) => seen.push(d)));
  return { seen, unmount: section.unmount };
}

describe("job poller", () => {
  let backend: FakeBackend;
  beforeEach(() => {
    vi.useFakeTimers();
    backend = installFakeBackend();
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    {
      name: "follows a job to its end, passing each reply on",
      replies: [() => job({ status: "running", progress: 40 }), () => json({ success: true }), () => job({ status: "complete", result: backedUp })],
      statuses: ["running", "complete"],
      reads: 3,
    },
    { name: "stops at a failure the job reports", replies: [() => job({ status: "error", error: "disk full" })], statuses: ["error"], reads: 1 },
    { name: "retries a read that timed out", replies: [aborted, () => job({ status: "complete", result: backedUp })], statuses: ["complete"], reads: 2 },
    { name: "reports lost contact on any other failure", replies: [() => json({ detail: "gone" }, { status: 500 })], statuses: ["error"], reads: 1, error: LOST_CONTACT_TEXT },
  ])("$name", async ({ replies, statuses, reads, error }) => {
    backend.on("GET", "/jobs/j1", (_req, n) => replies[Math.min(n, replies.length - 1)]() as Response);
    const { seen } = follow("j1");
    await elapse(799);
    expect(backend.calls("GET", "/jobs/j1")).toHaveLength(0);
    await elapse(20_000);
    expect(seen.map((s) => s.status)).toEqual(statuses);
    expect(backend.calls("GET", "/jobs/j1")).toHaveLength(reads);
    if (error) expect(seen.at(-1)?.error).toBe(error);
  });

  it("gives up after ten minutes with the check-back text", async () => {
    backend.on("GET", "/jobs/j2", job({ status: "running", progress: 10 }));
    const { seen } = follow("j2");
    await elapse(601_000, 60_000);
    expect(seen.at(-1)).toEqual({ status: "error", error: TOO_LONG_TEXT });
    const reads = backend.calls("GET", "/jobs/j2").length;
    await elapse(5_000);
    expect(backend.calls("GET", "/jobs/j2")).toHaveLength(reads);
  });

  it("stops quietly when its section goes", async () => {
    backend.on("GET", "/jobs/j3", job({ status: "running" }));
    const { seen, unmount } = follow("j3");
    await elapse(2_000);
    unmount();
    const n = seen.length;
    const reads = backend.calls("GET", "/jobs/j3").length;
    await elapse(5_000);
    expect(seen).toHaveLength(n);
    expect(backend.calls("GET", "/jobs/j3")).toHaveLength(reads);
  });
});

describe("job block", () => {
  it.each([
    [null, []],
    [{ status: "idle" }, []],
    [{ status: "running", message: "Backing up..." }, ["progress:5", "Cancel", "Backing up..."]],
    [{ status: "running", progress: 60 }, ["progress:60", "Cancel"]],
    [{ status: "complete", message: "Done" }, ["Done"]],
    [{ status: "error", error: "No space", message: "ignored" }, ["No space", "Retry"]],
    [{ status: "error", message: "Only a message" }, ["Only a message", "Retry"]],
  ] as [JobState | null, string[]][])("%j shows %j", (job, shown) => {
    const { container } = render(<JobBlock job={job} onCancel={() => {}} onRetry={() => {}} />);
    const bar = container.querySelector("progress");
    const seen = [
      ...(bar ? [`progress:${bar.getAttribute("value")}`] : []),
      ...Array.from(container.querySelectorAll("[role=status], [role=alert] span, button")).map((e) => e.textContent),
    ];
    expect(seen).toEqual(shown);
  });

  it("offers no buttons a section does not give", () => {
    render(<JobBlock job={{ status: "error", error: "x" }} />);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("file to backend path", () => {
  it("uses a shell path as is and uploads a browser file as the field `file`", async () => {
    const backend = installFakeBackend().on("POST", "/system/upload-temp", ok({ path: "/data/temp/u/a.zip" }));
    expect(await fileToBackendPath({ path: "/home/me/a.zip" })).toBe("/home/me/a.zip");
    expect(backend.calls("POST", "/system/upload-temp")).toHaveLength(0);
    expect(await fileToBackendPath(new File(["PK"], "a.zip"))).toBe("/data/temp/u/a.zip");
    const body = backend.calls("POST", "/system/upload-temp")[0].body as FormData;
    expect((body.get("file") as File).name).toBe("a.zip");
  });
});
