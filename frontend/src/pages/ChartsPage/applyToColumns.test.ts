import { describe, expect, it } from "vitest";
import { inBatches } from "./ApplyToColumns";

describe("building for other columns", () => {
  it("runs every build, never more than four at a time", async () => {
    let running = 0;
    let most = 0;
    const done: number[] = [];
    await inBatches(Array.from({ length: 10 }, (_, i) => i), 4, async (i) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, 5 + (i % 3)));
      running -= 1;
      done.push(i);
    });
    expect(most).toBe(4);
    expect(done.sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });
});
