import { describe, expect, it } from "vitest";
import { buildMapGraph } from "./mapGraph";
import { boxesOverlap, layoutMap, type MapLayout } from "./mapLayout";
import type { LinkRecord, MapDataset } from "./types";

const ds = (id: number, extra: Partial<MapDataset> = {}): MapDataset => ({ id, display_name: `dataset_${id}`, row_count: 100 * id, ...extra });
let nextLink = 1;
const link = (a: number, b: number, extra: Partial<LinkRecord> = {}): LinkRecord => ({
  id: nextLink++,
  kind: "join_1toN",
  status: "proposed",
  dataset_id: a,
  other_dataset_id: b,
  base_display_name: `dataset_${a}`,
  other_display_name: `dataset_${b}`,
  params: { key_cols_a: ["participant_id"], key_cols_b: ["participant_id"] },
  containment: 0.9,
  ...extra,
});

const range = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

const SHAPES: Record<string, { datasets: MapDataset[]; links: LinkRecord[] }> = {
  "one pair": { datasets: [ds(1), ds(2)], links: [link(1, 2)] },
  "a hub with five spokes": { datasets: range(6).map((i) => ds(i)), links: range(5).map((i) => link(1, i + 1)) },
  "a chain with a joined view": {
    datasets: [ds(1), ds(2), ds(3), ds(4, { kind: "linked", linked_from: [{ id: 1, display_name: "dataset_1" }, { id: 2, display_name: "dataset_2" }] })],
    links: [link(1, 2, { status: "confirmed" }), link(2, 3, { kind: "codebook", params: {} })],
  },
  "a stack of three and a join": {
    datasets: range(4).map((i) => ds(i)),
    links: [link(1, 2, { kind: "stack", members: [1, 2, 3], params: {} }), link(3, 4, { params: { key_cols_a: ["site", "visit", "wave"], key_cols_b: ["site", "visit", "wave"] } })],
  },
  "satellites around a parent": {
    datasets: [
      ds(1),
      ds(2),
      ds(3, { enabled: false, hidden_note: { key: "subset_of", dataset_id: 1, display_name: "dataset_1" } }),
      ds(4, { enabled: false, hidden_note: { key: "summary_of", dataset_id: 1, display_name: "dataset_1" } }),
      ds(5, { enabled: false, hidden_note: { key: "duplicate_of", dataset_id: 2, display_name: "dataset_2" } }),
    ],
    links: [link(1, 2, { status: "confirmed" }), link(3, 1, { kind: "subset", status: "confirmed" })],
  },
  "many separate pairs": { datasets: range(12).map((i) => ds(i)), links: range(6).map((i) => link(2 * i - 1, 2 * i, { kind: i % 2 ? "wave" : "join_1to1" })) },
  "everything linked to everything": {
    datasets: range(6).map((i) => ds(i)),
    links: range(6).flatMap((a) => range(6).filter((b) => b > a).map((b) => link(a, b))),
  },
  "a busy hub with long keys": {
    datasets: range(11).map((i) => ds(i)),
    links: range(10).map((i) => link(1, i + 1, { params: { key_cols_a: [`visit_code_${i}`], key_cols_b: [`visit_code_${i}`] } })),
  },
  "a parent with many satellites": {
    datasets: [ds(1), ds(2), ...range(8).map((i) => ds(i + 2, { enabled: false, hidden_note: { key: "subset_of", dataset_id: 1 } }))],
    links: [link(1, 2)],
  },
  "a dense web of ten": {
    datasets: range(10).map((i) => ds(i)),
    links: range(10).flatMap((a) => range(10).filter((b) => b > a && (a + b) % 3 !== 0).map((b) => link(a, b, { status: a % 2 ? "confirmed" : "proposed" }))),
  },
  "lone files beside a pair": { datasets: range(5).map((i) => ds(i)), links: [link(1, 2, { kind: "duplicate" }), link(3, 4)] },
};

function overlaps(layout: MapLayout): string[] {
  const found: string[] = [];
  const boxes = [...layout.nodes.map((n) => ({ what: `node ${n.id}`, box: n })), ...layout.pills.map((p) => ({ what: `pill ${p.edgeId}`, box: p }))];
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      if (boxesOverlap(boxes[i].box, boxes[j].box)) found.push(`${boxes[i].what} overlaps ${boxes[j].what}`);
    }
  }
  return found;
}

describe("files map layout", () => {
  it.each(Object.entries(SHAPES))("%s: the same input gives the same picture, with nothing overlapping and all inside", (_, shape) => {
    const first = layoutMap(buildMapGraph(shape.datasets, shape.links));
    const second = layoutMap(buildMapGraph(shape.datasets, shape.links));
    expect(JSON.stringify(second)).toBe(JSON.stringify(first));
    expect(overlaps(first)).toEqual([]);
    for (const b of [...first.nodes, ...first.pills]) {
      expect(b.x - b.w / 2).toBeGreaterThanOrEqual(0);
      expect(b.y - b.h / 2).toBeGreaterThanOrEqual(0);
      expect(b.x + b.w / 2).toBeLessThanOrEqual(first.width);
      expect(b.y + b.h / 2).toBeLessThanOrEqual(first.height);
    }
  });
});

describe("packing the parts", () => {
  it("puts separate parts in rows no wider than 800 px, the largest part first", () => {
    const layout = layoutMap(buildMapGraph(SHAPES["lone files beside a pair"].datasets, SHAPES["lone files beside a pair"].links));
    expect(layout.width).toBeLessThanOrEqual(800);
    // The pair (the largest part) sits at the top left, before the lone files.
    const pair = layout.nodes.filter((n) => n.id === "d:3" || n.id === "d:4");
    const lone = layout.nodes.filter((n) => !pair.includes(n));
    expect(Math.min(...pair.map((n) => n.x - n.w / 2))).toBe(20);
    expect(Math.min(...pair.map((n) => n.y - n.h / 2))).toBe(20);
    for (const n of lone) expect(n.x > Math.max(...pair.map((p) => p.x)) || n.y > Math.max(...pair.map((p) => p.y))).toBe(true);
    const many = layoutMap(buildMapGraph(SHAPES["many separate pairs"].datasets, SHAPES["many separate pairs"].links));
    expect(many.width).toBeLessThanOrEqual(800);
  });
});
