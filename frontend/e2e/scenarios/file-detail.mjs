// A workbook's page: its second sheet imported from the Worksheets tab, its rows
// in the Preview grid, a row typed in and taken back, and the cleaned data written
// beside the original from the Tracking tab.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BACKEND, defaultBuild, repoDir, waitFor } from "../harness.mjs";
import { expect, jobEnded, painted } from "../steps.mjs";

export const seed = { project: "Clinic files" };

const dir = mkdtempSync(join(tmpdir(), "orven-file-detail-e2e-"));
const book = join(dir, "clinic.xlsx");
let fileId = null;

function makeWorkbook() {
  const python = join(defaultBuild(), "backend", "_internal", "bin", "python");
  // Written by openpyxl, as a spreadsheet program would, so it can be written back too.
  const script = `
import sys
import openpyxl
book = openpyxl.Workbook()
visits = book.active
visits.title = "Visits"
for row in [["patient", "visit", "weight"]] + [[f"P{i}", i % 3 + 1, 60 + i] for i in range(12)]:
    visits.append(row)
labs = book.create_sheet("Labs")
for row in [["patient", "test", "value"]] + [[f"P{i}", "hb", 12 + i / 10] for i in range(8)]:
    labs.append(row)
book.save(sys.argv[1])
`;
  const r = spawnSync(python, ["-c", script, book], { cwd: join(repoDir, "backend", "tests"), encoding: "utf-8" });
  if (r.status !== 0) throw new Error(`making the workbook failed: ${r.stderr}`);
}

/** Uploads the workbook's first sheet as the page's upload does, with the file's place on disk. */
async function uploadFirstSheet(backend) {
  const token = (await (await fetch(`${BACKEND}/system/token`)).json()).data.token;
  const form = new FormData();
  form.append("file", new Blob([readFileSync(book)]), "clinic.xlsx");
  form.append("project_id", backend.seeded.project.id);
  form.append("header_rows", "1");
  form.append("sheet", "Visits");
  form.append("source_path", book);
  const res = await fetch(`${BACKEND}/janitor/upload`, { method: "POST", headers: { "X-ORVEN-Token": token }, body: form });
  const body = await res.json();
  expect(res.ok, `upload: ${JSON.stringify(body)}`);
  const jobId = body.data.job_id;
  return (await jobEnded(backend, jobId)).result;
}

async function openFilePage(page, base, tab = "") {
  await page.goto(`${base}/`);
  await page.getByRole("button", { name: /^Clinic files/ }).click({ timeout: 30_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
  // The app opens on the projects page after a reload, so the file's address is
  // reached inside the running page.
  const target = `/files/${fileId}${tab ? `?tab=${tab}` : ""}`;
  await page.evaluate((to) => {
    window.history.pushState({}, "", to);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, target);
  await page.getByRole("heading", { name: /clinic\.xlsx/ }).waitFor({ timeout: 30_000 });
}

async function datasetRows(backend, name) {
  const listed = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
  return listed.find((d) => d.display_name === name)?.row_count;
}

/** The rows of both of the workbook's datasets, whichever the page has active. */
async function workbookRows(backend) {
  return (await datasetRows(backend, "clinic - Visits")) + (await datasetRows(backend, "clinic - Labs"));
}

export const scenarios = [
  {
    name: "the second sheet of a workbook is imported from its file page",
    slug: "file-detail-import-sheet",
    async run({ page, base, backend, shot }) {
      makeWorkbook();
      fileId = (await uploadFirstSheet(backend)).file_id;
      await openFilePage(page, base);
      await page.getByRole("tab", { name: "Worksheets", selected: true }).waitFor();
      await page.getByText("Not imported (1)").waitFor({ timeout: 15_000 });
      await shot("file-detail-worksheets");
      await page.getByTestId("sheet-Labs").getByRole("button", { name: "Import" }).click();
      const dialog = page.getByTestId("sheet-dialog");
      await dialog.getByText(/Preview \(first \d+ rows\)/).waitFor({ timeout: 30_000 });
      await shot("file-detail-import-dialog");
      await dialog.getByRole("button", { name: "Import" }).click();
      await page.getByTestId("sheet-Labs").getByText("Imported", { exact: true }).waitFor({ timeout: 60_000 });
      await shot("file-detail-sheet-imported");
      expect((await datasetRows(backend, "clinic - Labs")) === 8, "Labs imported with its 8 rows");
    },
  },
  {
    name: "Preview shows the rows in the grid and a typed row is added and undone",
    slug: "file-detail-preview-add",
    async run({ page, base, backend, shot }) {
      await openFilePage(page, base, "preview");
      await page.locator("perspective-viewer").waitFor({ state: "attached", timeout: 60_000 });
      await page.getByTestId("grid-host").waitFor({ state: "visible", timeout: 60_000 });
      const cells = page.locator("perspective-viewer-datagrid regular-table tbody td");
      await cells.first().waitFor({ timeout: 60_000 });
      await page.evaluate(() => document.querySelector("perspective-viewer").flush());
      await painted(page);
      await shot("file-detail-preview-grid");

      // Cell selection: a dragged block is copied as tab-separated lines.
      await page.getByRole("button", { name: "Enter cell selection mode" }).click();
      await page.getByText("Cell selection mode: drag to select, Ctrl+C to copy.").waitFor();
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
      await cells.first().waitFor({ timeout: 15_000 });
      const from = await cells.nth(0).boundingBox();
      const to = await cells.nth(4).boundingBox();
      await page.mouse.move(from.x + 5, from.y + 5);
      await page.mouse.down();
      await page.mouse.move(to.x + 5, to.y + 5, { steps: 5 });
      await page.mouse.up();
      await painted(page);
      await shot("file-detail-cell-selection");
      await page.evaluate(() => navigator.clipboard.writeText(""));
      await page.keyboard.press("Control+c");
      let copied = "";
      await waitFor(async () => (copied = await page.evaluate(() => navigator.clipboard.readText())) !== "", 10_000, "the copy").catch(() => {});
      expect(copied === "patient\ttest\nP0\thb\nP1\thb", `copied: ${JSON.stringify(copied)}`);
      expect((await page.getByText("Couldn't copy the selection").count()) === 0, "the copy worked");
      await page.getByRole("button", { name: "Exit cell selection mode" }).click();
      const notice = await page.getByText("Export and copy are turned off").count();
      expect(notice === 0, "a dataset without an agreement keeps export and copy");
      const before = await workbookRows(backend);
      await page.getByRole("button", { name: "Add rows" }).first().click();
      const dialog = page.getByTestId("add-rows-dialog");
      await dialog.getByText("Fields marked * are required.").waitFor({ timeout: 15_000 });
      await dialog.getByLabel("patient").fill("P99");
      await dialog.locator("input[type=number]").first().fill("2");
      await painted(page);
      await shot("file-detail-add-row");
      await dialog.getByRole("button", { name: "Add row" }).click();
      await page.getByText(/Added 1 row: \d+ rows total\. This change can be undone\./).waitFor({ timeout: 15_000 });
      await shot("file-detail-row-added");
      expect((await workbookRows(backend)) === before + 1, "the row was added");
      await page.getByRole("button", { name: "Undo" }).click();
      await page.getByText("Undone: that row was removed.").waitFor({ timeout: 15_000 });
      expect((await workbookRows(backend)) === before, "the row was taken back");
    },
  },
  {
    name: "a dataset whose agreement requires aggregated results shows no export, copy or edit",
    slug: "file-detail-export-lock",
    async run({ page, base, backend, shot }) {
      const listed = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
      for (const d of listed) await backend.api(`/agreements/${d.id}`, { method: "PUT", body: { require_aggregation: true } });
      await openFilePage(page, base, "preview");
      await page.getByText("Export and copy are turned off for this dataset, because its data agreement requires aggregated results.").waitFor({ timeout: 60_000 });
      await page.locator("perspective-viewer").waitFor({ state: "attached" });
      await page.locator("perspective-viewer-datagrid regular-table tbody td").first().waitFor({ timeout: 60_000 });
      const shown = await page.evaluate(async () => {
        const v = document.querySelector("perspective-viewer");
        // The settings panel (pivoting) stays open to the user; its export and copy do not.
        await v.restore({ settings: true });
        await v.flush();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const roots = [v.shadowRoot, ...[...v.children].map((c) => c.shadowRoot)].filter(Boolean);
        const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).display !== "none";
        return roots.flatMap((r) => [...r.querySelectorAll("#export, #copy, #edit_mode")]).filter(visible).map((e) => e.id);
      });
      expect(shown.length === 0, `controls still shown: ${shown}`);
      await shot("file-detail-export-locked-settings");
      await page.evaluate(() => document.querySelector("perspective-viewer").restore({ settings: false }));
      expect((await page.getByRole("button", { name: "Enter cell selection mode" }).count()) === 0, "no cell selection when locked");
      await page.locator("perspective-viewer").click({ position: { x: 40, y: 40 } });
      await page.keyboard.press("Control+c");
      await page.getByText("Copying rows is turned off for this dataset, because its data agreement requires aggregated results.").waitFor({ timeout: 5_000 });
      await shot("file-detail-export-locked");
      for (const d of listed) await backend.api(`/agreements/${d.id}`, { method: "PUT", body: { require_aggregation: false } });
    },
  },
  {
    name: "the cleaned data is written beside the original from the Tracking tab",
    slug: "file-detail-write-back",
    async run({ page, base, shot }) {
      await openFilePage(page, base, "tracking");
      await page.getByText("Write back to disk").waitFor({ timeout: 15_000 });
      await shot("file-detail-tracking");
      await page.getByRole("button", { name: "Write clinic (cleaned).xlsx" }).click({ timeout: 15_000 });
      const dialog = page.getByTestId("writeback-dialog");
      await dialog.getByText("Write a new file?").waitFor({ timeout: 15_000 });
      await shot("file-detail-writeback-dialog");
      await dialog.getByRole("button", { name: "Write back" }).click();
      await page.getByText(/ORVEN wrote clinic \(cleaned\)\.xlsx, next to the original file\./).first().waitFor({ timeout: 30_000 });
      await shot("file-detail-written");
      expect(existsSync(join(dir, "clinic (cleaned).xlsx")), "the new file is beside the original");

      // The other tabs open on the same dataset.
      for (const [tab, slug] of [["History", "history"], ["Properties", "properties"], ["Links", "links"]]) {
        await page.getByRole("tab", { name: tab }).click();
        await page.getByRole("tab", { name: tab, selected: true }).waitFor({ timeout: 15_000 });
        await page.locator('[aria-busy="true"]').first().waitFor({ state: "detached", timeout: 30_000 });
        await painted(page);
        await shot(`file-detail-tab-${slug}`);
      }
    },
  },
];
