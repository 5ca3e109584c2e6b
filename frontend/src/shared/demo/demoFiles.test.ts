import { readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { demoDisplayName, isDemoProjectName } from "./demoNames";

const demoDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "public", "demo");
const manifestText = readFileSync(join(demoDir, "manifest.json"), "utf8");
const manifest = JSON.parse(manifestText) as {
  version: number;
  types: Array<{
    id: string;
    title: string;
    levels: Record<string, { file: string; artifacts: string; rows: number; columns: number }>;
    source: { url: string; license_url: string };
  }>;
};

describe("demo catalogue", () => {
  it("lists the five demos with https sources", () => {
    expect(manifest.version).toBe(1);
    expect(manifest.types.map((t) => t.id)).toEqual(["superconductor", "students", "retention", "diabetes", "eeg"]);
    for (const t of manifest.types) {
      expect(t.source.url).toMatch(/^https:\/\//);
      expect(t.source.license_url).toMatch(/^https:\/\//);
    }
  });

  const levels = manifest.types.flatMap((t) => Object.entries(t.levels).map(([level, info]) => ({ id: t.id, level, ...info })));
  it.each(levels)("$id $level has the rows and columns the catalogue states", ({ file, artifacts, rows, columns }) => {
    const lines = readFileSync(join(demoDir, file), "ascii").split("\n").filter((l) => l !== "");
    expect(lines).toHaveLength(rows + 1);
    expect(lines[0].split(",")).toHaveLength(columns);
    const a = JSON.parse(readFileSync(join(demoDir, artifacts), "utf8"));
    expect(a.schema_version).toBe(78);
    expect(Object.keys(a.column_descriptions)).toEqual(lines[0].split(","));
    expect(a.templates[0].name).toBe("Getting started");
    expect(statSync(join(demoDir, file)).size).toBeGreaterThan(0);
  });
});

describe("demo project names", () => {
  it.each([
    ["Demo: EEG Eye State", true, "EEG Eye State"],
    ["Demo:EEG", false, "Demo:EEG"],
    ["My study", false, "My study"],
  ])("%s", (name, demo, shown) => {
    expect(isDemoProjectName(name)).toBe(demo);
    expect(demoDisplayName(name)).toBe(shown);
  });
});
