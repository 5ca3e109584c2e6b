import { describe, expect, it } from "vitest";
import { type PickerDataset, pickerGroups } from "./datasetPickerModel";

const sets: PickerDataset[] = [
  { id: 1, display_name: "Visits", file_id: "f1", source_path: "/data/clinic.xlsx" },
  { id: 2, display_name: "staff", file_id: "f1", source_path: "/data/clinic.xlsx" },
  { id: 3, display_name: "survey", file_id: "f2", source_path: "C:\\data\\survey.csv" },
  { id: 4, display_name: "hidden", enabled: false },
  { id: 5, display_name: "archive", file_id: "f3", source_path: "/data/b.xlsx" },
  { id: 6, display_name: "b", file_id: "f3", source_path: "/data/b.xlsx" },
];

describe("dataset picker", () => {
  it("groups by file, labels a group only when no dataset has the file's name, and leaves disabled ones out", () => {
    const groups = pickerGroups(sets, "", "recent");
    expect(groups.map((g) => [g.label, g.datasets.map((d) => d.display_name)])).toEqual([
      ["clinic", ["Visits", "staff"]],
      [null, ["survey"]],
      [null, ["archive", "b"]],
    ]);
  });

  it.each<[string, string, string[]]>([
    ["name", "", ["archive", "b", "staff", "Visits", "survey"]],
    ["file", "", ["archive", "b", "Visits", "staff", "survey"]],
    ["recent", "S", ["Visits", "staff", "survey"]],
    ["recent", "zzz", []],
  ])("sort %s, filter %s", (sort, filter, names) => {
    const groups = pickerGroups(sets, filter, sort as "recent" | "name" | "file");
    expect(groups.flatMap((g) => g.datasets.map((d) => d.display_name))).toEqual(names);
  });
});
