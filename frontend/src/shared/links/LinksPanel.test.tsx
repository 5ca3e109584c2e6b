import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { EnrichmentProvider } from "../enrichment/EnrichmentContext";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { PENDING_ACTION_KEY } from "../pendingAction";
import { FilesMap } from "./FilesMap";
import { LinkedDatasetNotice } from "./LinkedDatasetNotice";
import { LinksPanel, panelLinks } from "./LinksPanel";
import type { LinkRecord, MapDataset } from "./types";

const LINKS = "/projects/p1/links";
const DATASETS: MapDataset[] = [
  { id: 1, display_name: "visits", row_count: 120 },
  { id: 2, display_name: "people", row_count: 40 },
  { id: 3, display_name: "labs", row_count: 300 },
  { id: 4, display_name: "codes", row_count: 9 },
  { id: 5, display_name: "extra", row_count: 9 },
];

const link = (id: number, extra: Partial<LinkRecord> = {}): LinkRecord => ({
  id,
  kind: "join_1toN",
  status: "proposed",
  dataset_id: 1,
  other_dataset_id: 2,
  base_display_name: "visits",
  other_display_name: "people",
  message: `Proposal ${id}`,
  params: { key_cols_a: ["pid"], key_cols_b: ["pid"] },
  ...extra,
});

function backendWith(links: LinkRecord[]): FakeBackend {
  return installFakeBackend().on("GET", LINKS, ok(links)).on("GET", "/projects/p1/datasets", ok(DATASETS));
}

const body = (backend: FakeBackend, method: string, path: string, i = 0) => JSON.parse(String(backend.calls(method, path)[i].body)) as unknown;

describe("links panel", () => {
  it("folds four proposals of one kind for one file into a group, but not two", async () => {
    const dup = (id: number, base: number) => link(id, { kind: "duplicate", dataset_id: base, other_dataset_id: id + 10, base_display_name: base === 1 ? "visits" : "labs" });
    const backend = backendWith([dup(1, 1), dup(2, 1), dup(3, 1), dup(4, 1), dup(5, 3), dup(6, 3)]);
    backend.on("POST", "/links/reject-many", ok({ results: [{ id: 1, ok: true }, { id: 2, ok: false, error: "Already gone" }, { id: 3, ok: true }, { id: 4, ok: true }] }));
    renderWithProviders(<LinksPanel projectId="p1" />);

    const group = await screen.findByTestId("link-group");
    expect(group).toHaveTextContent('4 proposals for "visits" are the same kind. Act on all 4 at once, or review them one by one.');
    expect(within(group).getByRole("button", { name: "Hide (4)" })).toBeInTheDocument();
    expect(screen.getAllByTestId("link-proposal").map((c) => c.textContent)).toEqual([
      expect.stringContaining("Proposal 5"),
      expect.stringContaining("Proposal 6"),
    ]);

    fireEvent.click(within(group).getByRole("button", { name: "Keep both (4)" }));
    expect(await within(group).findByText("Already gone")).toBeInTheDocument();
    expect(body(backend, "POST", "/links/reject-many")).toEqual({ link_ids: [1, 2, 3, 4] });

    fireEvent.click(within(group).getByRole("button", { name: "Review one by one" }));
    expect(screen.getAllByTestId("link-proposal")).toHaveLength(6);
  });

  it("keeps possible links behind a button", async () => {
    backendWith([link(1), link(2, { tier: "possible" }), link(3, { tier: "possible", kind: "codebook" })]);
    renderWithProviders(<LinksPanel projectId="p1" />);
    expect(await screen.findByText("Proposal 1")).toBeInTheDocument();
    expect(screen.queryByText("Proposal 2")).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "2 more possible links" }));
    expect(screen.getByText("Proposal 2")).toBeInTheDocument();
    expect(screen.getAllByText("Lower confidence")).toHaveLength(2);
  });

  it("asks twice before linking over the size limit, then overrides it", async () => {
    const backend = backendWith([link(7, { over_budget: true, footprint_bytes: 2 * 1024 ** 3 })]);
    backend.on("POST", "/links/7/confirm", ok({}));
    renderWithProviders(<LinksPanel projectId="p1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Confirm" }));
    expect(backend.calls("POST", "/links/7/confirm")).toHaveLength(0);
    expect(screen.getByText("This link is over the size limit for linked data. Click Override and link anyway to confirm.")).toBeInTheDocument();
    expect(screen.getByText(/would need about 2\.0 GB/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Override and link anyway" }));
    await waitFor(() => expect(backend.calls("POST", "/links/7/confirm")).toHaveLength(1));
    expect(body(backend, "POST", "/links/7/confirm")).toEqual({ override_budget: true });
    // A successful change reads the links again.
    await waitFor(() => expect(backend.calls("GET", `${LINKS}?status=proposed,confirmed,stale`).length).toBeGreaterThan(1));
  });

  it("offers Edit key when the key lists differ in length, and confirms with the chosen columns", async () => {
    const backend = backendWith([link(8, { params: { key_cols_a: ["pid", "visit"], key_cols_b: ["pid"] }, base_col: null, other_col: null })]);
    backend
      .on("GET", "/janitor/relation-candidates", ok({ candidates: [{ col_a: "person", col_b: "pid", containment: 0.4, unique_a: false, unique_b: true }], column_overlap: 0.2 }))
      .on("GET", "/janitor/columns", ok([{ column_name: "person" }, { column_name: "visit" }]))
      .on("POST", "/links/8/confirm", ok({}));
    renderWithProviders(<LinksPanel projectId="p1" />);
    const card = await screen.findByTestId("link-proposal");
    expect(card).not.toHaveTextContent("matches");
    fireEvent.click(within(card).getByRole("button", { name: "Edit key" }));
    expect(await screen.findByText("Only about 40% matched on these columns the last time ORVEN measured them.")).toBeInTheDocument();
    expect(screen.getByLabelText("visits column")).toHaveValue("person");
    fireEvent.change(screen.getByLabelText("people column"), { target: { value: "pid2" } });
    expect(screen.queryByText(/Only about/)).not.toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(backend.calls("POST", "/links/8/confirm")).toHaveLength(1));
    expect(body(backend, "POST", "/links/8/confirm")).toEqual({ columns: ["person", "pid2"] });
  });

  it("shows the label conflicts a code list would cause and overwrites them on request", async () => {
    const backend = backendWith([link(9, { kind: "codebook", other_display_name: "codes", params: { mapping: { sex: [[1, "Male"], [2, "Female"]] } } })]);
    backend.on("POST", "/links/9/confirm", (_req, n) =>
      n === 0
        ? json({ detail: { message: "Two labels differ.", conflicts: [{ column: "sex", code: 1, old_label: "M", new_label: "Male" }] } }, { status: 409 })
        : ok({}),
    );
    renderWithProviders(<LinksPanel projectId="p1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Choose columns" }));
    expect(screen.getByText("1 = Male, 2 = Female")).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Apply" }));
    const dialog = await screen.findByRole("dialog", { name: "These labels already differ" });
    expect(dialog).toHaveTextContent("Two labels differ.");
    expect(dialog).toHaveTextContent('Sex = 1: "M" would become "Male"');
    fireEvent.click(within(dialog).getByRole("button", { name: "Overwrite anyway" }));
    await waitFor(() => expect(backend.calls("POST", "/links/9/confirm")).toHaveLength(2));
    expect(body(backend, "POST", "/links/9/confirm", 1)).toEqual({ columns: ["sex"], overwrite_labels: true });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("unlinks a confirmed join after the typed name, naming what goes with it", async () => {
    const confirmed = link(10, {
      status: "stale",
      params: { key_cols_a: ["pid"], key_cols_b: ["pid"], fanout: { linked_rows: 130, base_rows: 120, duplicate_key_count: 2, extra_rows: 10 } },
    });
    const backend = backendWith([confirmed]);
    backend.on("GET", "/links/10/unlink-impact", ok({ chart_count: 2, board_count: 1 })).on("DELETE", "/links/10", ok({}));
    renderWithProviders(<LinksPanel projectId="p1" />);
    const block = await screen.findByTestId("link-confirmed");
    expect(block).toHaveTextContent("visits + people");
    expect(block).toHaveTextContent("Out of date");
    expect(block).toHaveTextContent("This link has 130 rows from a 120-row file: 2 key values on the other side repeat, adding 10 extra rows.");
    fireEvent.click(within(block).getByRole("button", { name: "Unlink" }));
    const dialog = await screen.findByRole("dialog", { name: "Unlink 'visits + people'?" });
    expect(dialog).toHaveTextContent("Anything built on it will be removed too: 2 saved charts and 1 board.");
    fireEvent.change(within(dialog).getByRole("textbox"), { target: { value: "visits + people" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete permanently" }));
    await waitFor(() => expect(backend.calls("DELETE", "/links/10")).toHaveLength(1));
  });

  it("offers a check now when nothing was found yet and discovery waits", async () => {
    const backend = backendWith([]);
    backend
      .on("GET", "/enrichment/queue", ok([{ job_id: "j", job_type: "link_discovery", status: "pending", project_id: "p1" }]))
      .on("GET", "/enrichment/queue/progress", ok({}))
      .on("POST", "/enrichment/process", ok({ processed: 0, pending_reasons: { row_jobs_paused: 1 } }));
    renderWithProviders(
      <EnrichmentProvider activeProjectId="p1" activeDataset="visits">
        <LinksPanel projectId="p1" />
      </EnrichmentProvider>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Check for links now" }));
    expect(await screen.findByText("1 job is paused while you are cleaning data.")).toBeInTheDocument();
    expect(body(backend, "POST", "/enrichment/process")).toEqual({ power_mode: "full" });
  });
});

describe("what the panel lists", () => {
  it("keeps a file's own links: proposals touching it, built joins and stacks, confirmed waves", () => {
    const all = [
      link(1),
      link(2, { dataset_id: 3, other_dataset_id: 4 }),
      link(3, { kind: "stack", dataset_id: 3, other_dataset_id: 4, members: [3, 4, 2] }),
      link(4, { kind: "codebook", status: "confirmed", dataset_id: 2, other_dataset_id: 4 }),
      link(5, { kind: "wave", status: "confirmed", dataset_id: 2, other_dataset_id: 5 }),
      link(6, { kind: "wave", status: "stale", dataset_id: 2, other_dataset_id: 5 }),
      link(7, { kind: "stack", status: "stale", dataset_id: 2, other_dataset_id: 5 }),
      link(8, { kind: "unlinkable", dataset_id: 2 }),
      link(9, { tier: "possible", other_dataset_id: 2 }),
    ];
    const { confident, possible, confirmed } = panelLinks(all, [2]);
    expect(confident.map((l) => l.id)).toEqual([1, 3]);
    expect(possible.map((l) => l.id)).toEqual([9]);
    expect(confirmed.map((l) => l.id)).toEqual([5, 7]);
  });
});

describe("hand-overs to the clean page", () => {
  it("hands a confirmed join's key to the merge tool and a wave pair to stacking, with the right dataset active", async () => {
    backendWith([
      link(11, { status: "confirmed", params: { key_cols_a: ["pid"], key_cols_b: ["person"], join_type: "inner" } }),
      link(12, {
        kind: "wave",
        status: "confirmed",
        base_display_name: "wave 2",
        other_display_name: "wave 1",
        params: { order_decided: true, earlier_display_name: "wave 1", later_display_name: "wave 2" },
      }),
    ]);
    renderWithProviders(<LinksPanel projectId="p1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Make a dataset from this link" }));
    expect(routerLocation().pathname).toBe("/janitor");
    expect(JSON.parse(sessionStorage.getItem(PENDING_ACTION_KEY)!)).toMatchObject({
      tab: "janitor",
      payload: { mode: "merge", datasetB: "people", keyColsA: ["pid"], keyColsB: ["person"], joinType: "inner" },
    });
    expect(screen.getByText('"wave 2" is treated as following "wave 1".')).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Combine (stack rows)" }));
    expect(JSON.parse(sessionStorage.getItem(PENDING_ACTION_KEY)!)).toMatchObject({ payload: { mode: "stack", datasetB: "wave 1" } });
  });
});

describe("files map", () => {
  it("draws a stack of three as one node and opens a proposal's details from its pill", async () => {
    const backend = backendWith([
      link(1, { kind: "stack", members: [1, 3, 5], params: {} }),
      link(2, { dataset_id: 2, other_dataset_id: 4, base_display_name: "people", other_display_name: "codes", containment: 0.8 }),
    ]);
    backend.on("POST", "/links/2/reject", ok({}));
    const opened: unknown[] = [];
    renderWithProviders(<FilesMap projectId="p1" onOpenDataset={(id, name) => opened.push([id, name])} />);
    const map = await screen.findByRole("group", { name: "How your files connect" });
    expect(within(map).getByRole("button", { name: "visits stack (3): 3 files stacked, 429 rows total." })).toBeInTheDocument();
    expect(within(map).queryByRole("button", { name: /^labs/ })).not.toBeInTheDocument();
    const pill = within(map).getByRole("button", { name: "people linked to codes, suggested by ORVEN: Possible link. 80% of the codes matched. pid matches pid." });
    expect(screen.getByText("Suggested by ORVEN")).toBeInTheDocument();
    expect(screen.queryByText("Built from")).not.toBeInTheDocument();

    fireEvent.click(within(map).getByRole("button", { name: "people, 40 rows." }));
    expect(opened).toEqual([[2, "people"]]);

    fireEvent.click(pill);
    const details = screen.getByRole("complementary", { name: "Link details" });
    fireEvent.click(within(details).getByRole("button", { name: "Not these" }));
    await waitFor(() => expect(backend.calls("POST", "/links/2/reject")).toHaveLength(1));
  });
});

describe("linked-dataset notice", () => {
  it("names every source and opens the one asked for", () => {
    const opened: unknown[] = [];
    renderWithProviders(
      <LinkedDatasetNotice
        linkedFrom={[
          { id: 1, display_name: "visits" },
          { id: 2, display_name: "people" },
          { id: 3, display_name: "labs" },
        ]}
        onOpen={(s) => opened.push(s.id)}
      />,
    );
    expect(screen.getByText("This dataset is linked from visits, people and labs. Edit the data there instead.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Open people" }));
    expect(opened).toEqual([2]);
  });
});
