/** The title bar's dataset list: which datasets show, how they group and sort. */

export interface PickerDataset {
  id: string | number;
  display_name: string;
  enabled?: boolean;
  file_id?: string | number | null;
  source_path?: string | null;
  kind?: string | null;
}

export interface PickerGroup {
  key: string;
  label: string | null;
  datasets: PickerDataset[];
}

export type PickerSort = "recent" | "name" | "file";

const fileName = (path: string | null | undefined) => {
  if (!path) return null;
  const last = path.split(/[\\/]/).pop() ?? "";
  return last.replace(/\.[^.]+$/, "") || null;
};

const byName = (a: string, b: string) => a.localeCompare(b, undefined, { sensitivity: "base", numeric: true });

/** Datasets of one file form a group; a group of two or more is labelled with the file's name unless a dataset has that name. */
export function pickerGroups(datasets: PickerDataset[], filter: string, sort: PickerSort): PickerGroup[] {
  const wanted = filter.trim().toLowerCase();
  const shown = datasets.filter((d) => d.enabled !== false && d.display_name.toLowerCase().includes(wanted));
  const groups: PickerGroup[] = [];
  const byFile = new Map<string, PickerGroup>();
  for (const d of shown) {
    const key = d.file_id != null ? `file-${d.file_id}` : `dataset-${d.id}`;
    let group = byFile.get(key);
    if (!group) {
      group = { key, label: null, datasets: [] };
      byFile.set(key, group);
      groups.push(group);
    }
    group.datasets.push(d);
  }
  for (const g of groups) {
    const name = fileName(g.datasets[0].source_path);
    if (g.datasets.length >= 2 && name && !g.datasets.some((d) => d.display_name === name)) g.label = name;
  }
  if (sort === "name") {
    for (const g of groups) g.datasets.sort((a, b) => byName(a.display_name, b.display_name));
    groups.sort((a, b) => byName(a.label ?? a.datasets[0].display_name, b.label ?? b.datasets[0].display_name));
  } else if (sort === "file") {
    const fileOf = (g: PickerGroup) => fileName(g.datasets[0].source_path) ?? g.datasets[0].display_name;
    groups.sort((a, b) => byName(fileOf(a), fileOf(b)));
  }
  return groups;
}

export const PAGE = 40;
