import { afterEach, beforeEach, vi } from "vitest";
import { clearBetweenTests } from "../shared/clearedBetweenTests";

// Every test file runs this; a file with a document (jsdom) also runs setupDom.ts.

// The frame logs its boot and route timings; tests that care spy on them.
beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
});

// The session token, the reply cache, the usage switch and the files-check clock start
// each test as the page starts. Each file has a fresh module graph, so only the modules
// the file loaded hold anything to clear; they say how (shared/clearedBetweenTests.ts).
afterEach(() => {
  clearBetweenTests();
  // A test that put the timers on a fake clock (test/fakeTime.ts) leaves the next one real ones.
  vi.useRealTimers();
});

if (typeof window !== "undefined") await import("./setupDom");
