import { describe, expect, it } from "vitest";
import { refuseFile, routeFiles, setupFileMessage } from "./routing";

const file = (name: string, size = 1) => new File([new Uint8Array(size)], name);

describe("routing dropped files", () => {
  it("refuses a setup file on its own", () => {
    expect(routeFiles([file("report.sps")])).toEqual({ kind: "error", message: setupFileMessage("report.sps") });
  });

  it("pairs a .dat file with its setup file for one fixed-width import", () => {
    const route = routeFiles([file("data.sps"), file("data.DAT")]);
    expect(route?.kind).toBe("fixed-width");
    if (route?.kind === "fixed-width") {
      expect(route.data.name).toBe("data.DAT");
      expect(route.setup.name).toBe("data.sps");
    }
  });

  it.each<[string, string[], { kind: string; names?: string[]; skipped?: string[] }]>([
    ["one data file goes to the wizard", ["a.csv"], { kind: "single", names: ["a.csv"] }],
    ["one accepted beside a rejected one is taken alone", ["a.csv", "b.pdf"], { kind: "single", names: ["a.csv"] }],
    ["nothing accepted passes the first file on to be refused", ["a.pdf", "b.doc"], { kind: "single", names: ["a.pdf"] }],
    ["two data and a pdf batch the two and skip the pdf", ["a.csv", "notes.pdf", "b.xlsx"], { kind: "batch", names: ["a.csv", "b.xlsx"], skipped: ["notes.pdf"] }],
    ["a .dat with a CSV is a batch, not fixed-width", ["a.dat", "b.csv"], { kind: "batch", names: ["a.dat", "b.csv"], skipped: [] }],
  ])("%s", (_what, names, want) => {
    const route = routeFiles(names.map((n) => file(n)))!;
    expect(route.kind).toBe(want.kind);
    if (route.kind === "single") expect([route.file.name]).toEqual(want.names);
    if (route.kind === "batch") {
      expect(route.files.map((f) => f.name)).toEqual(want.names);
      expect(route.skipped).toEqual(want.skipped);
    }
  });
});

describe("taking one file", () => {
  it("accepts a file of exactly the limit and refuses one byte more", () => {
    const limit = 3 * 1024 * 1024;
    expect(refuseFile(file("a.csv", limit), limit)).toBeNull();
    expect(refuseFile(file("a.csv", limit + 1), limit)).toBe(
      "This file is 3MB, which is larger than ORVEN can safely load on this machine (limit: 3MB, based on your available RAM).",
    );
    expect(refuseFile(file("a.csv", limit + 1), null)).toBeNull();
  });

  it("names the formats for an unsupported file and the catalogue for a SAS catalogue", () => {
    expect(refuseFile(file("a.pdf"), null)).toMatch(/^Only CSV, TSV, .*, or DAT files are supported\.$/);
    expect(refuseFile(file("formats.sas7bcat"), null)).toMatch(/^That is a SAS format catalog/);
  });
});
