import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

// Vitest runs from the web application's folder.
const src = join(process.cwd(), "src");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [full] : [];
  });
}

/** The relative modules a source file imports, static or lazy, as paths under src. */
function importsOf(file: string, text: string): string[] {
  const specs = [...text.matchAll(/(?:from\s+|import\s*\(\s*|import\s+)["'](\.[^"']+)["']/g)].map((m) => m[1]);
  return specs.map((s) => relative(src, resolve(dirname(file), s)));
}

/**
 * Where a module may reach. Pages stand on `shared/` and their own folder,
 * never on the application frame or another page; `shared/` stands on itself.
 */
function breaksLayering(from: string, to: string): boolean {
  const [top, name] = from.split(sep);
  const [toTop, toName] = to.split(sep);
  if (top === "shared") return toTop !== "shared";
  if (top === "pages") return !(toTop === "shared" || (toTop === "pages" && toName === name));
  return false;
}

describe("layers of the page", () => {
  it.each([
    ["pages/A/A.tsx", "shared/api/index", false],
    ["pages/A/A.tsx", "pages/A/a.css", false],
    ["pages/A/A.tsx", "pages/B/B", true],
    ["pages/A/A.tsx", "app/App", true],
    ["shared/api/client.ts", "app/App", true],
    ["app/App.tsx", "pages/A", false],
  ])("%s importing %s breaks the layering: %s", (from, to, broken) => {
    expect(breaksLayering(from.split("/").join(sep), to.split("/").join(sep))).toBe(broken);
  });

  it("pages import only shared code and their own folder; shared code imports only itself", () => {
    const broken = sourceFiles(src)
      .filter((f) => !relative(src, f).startsWith(`test${sep}`))
      .flatMap((f) =>
        importsOf(f, readFileSync(f, "utf8"))
          .filter((to) => breaksLayering(relative(src, f), to))
          .map((to) => `${relative(src, f)} -> ${to}`),
      );
    expect(broken).toEqual([]);
  });
});
