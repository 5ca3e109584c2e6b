import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

// Vitest runs from the web application's folder.
const src = join(process.cwd(), "src");

function pageFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = join(dir, e.name);
    if (e.isDirectory()) return relative(src, full) === "test" ? [] : pageFiles(full);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [full] : [];
  });
}

/** A handler that drops a failure: `.catch(() => {})`, `() => null`, `() => ({})` and the like. */
const DROPS_FAILURE = /\.catch\(\s*\(\)\s*=>\s*(\{\s*\}|null|undefined|\(\{\s*\}\))/;

/**
 * Lines that drop a failure without a comment just above saying why. Failures
 * of what the user asked for must reach a toast or banner; only secondary work
 * may stay silent, and then the reason is written down where it happens.
 */
function unexplainedDrops(name: string, text: string): string[] {
  const lines = text.split("\n");
  const found: string[] = [];
  lines.forEach((line, i) => {
    if (!DROPS_FAILURE.test(line)) return;
    const above = lines.slice(Math.max(0, i - 4), i + 1).join("\n");
    if (!/\/\/|\*\//.test(above)) found.push(`${name}:${i + 1}`);
  });
  return found;
}

describe("dropped failures", () => {
  it.each([
    ["a bare drop", "void send().catch(() => {});", 1],
    ["a drop to null", "read().catch(() => null)", 1],
    ["a drop explained above", "// A lost count changes nothing the user sees.\nvoid send().catch(() => {});", 0],
    ["a handler that does something", "send().catch((e) => toast(e))", 0],
  ])("%s is found: %s", (_what, text, count) => {
    expect(unexplainedDrops("x.ts", text)).toHaveLength(count);
  });

  it("every failure the page drops says why", () => {
    const found = pageFiles(src).flatMap((f) => unexplainedDrops(relative(src, f), readFileSync(f, "utf8")));
    expect(found).toEqual([]);
  });
});
