// A file changed on disk is refreshed from its Tracking tab: the summary offers the
// cleaning step done before the refresh, and re-applying it cleans the new rows.
import { mkdtempSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BACKEND } from "../harness.mjs";
import { expect, jobEnded, painted } from "../steps.mjs";

export const seed = { project: "Clinic refresh" };

const dir = mkdtempSync(join(tmpdir(), "orven-file-refresh-e2e-"));
const csv = join(dir, "waits.csv");

/** Visit waits, one of them in every five over an hour. */
function writeWaits(rows) {
  const lines = ["visit,wait_minutes"];
  for (let i = 0; i < rows; i++) lines.push(`${i},${i % 5 === 0 ? 90 + i : 10 + (i % 40)}`);
  writeFileSync(csv, lines.join("\n") + "\n");
}

async function upload(backend) {
  const token = (await (await fetch(`${BACKEND}/system/token`)).json()).data.token;
  const form = new FormData();
  form.append("file", new Blob([readFileSync(csv)]), "waits.csv");
  form.append("project_id", backend.seeded.project.id);
  form.append("source_path", csv);
  const res = await fetch(`${BACKEND}/janitor/upload`, { method: "POST", headers: { "X-ORVEN-Token": token }, body: form });
  const body = await res.json();
  expect(res.ok, `upload: ${JSON.stringify(body)}`);
  return (await jobEnded(backend, body.data.job_id)).result;
}

async function rowCount(backend, id) {
  const listed = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
  return listed.find((d) => String(d.id) === String(id))?.row_count;
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "a refreshed file offers its earlier cleaning step and re-applies it to the new rows",
    slug: "file-refresh-reapply",
    async run({ page, base, backend, shot }) {
      writeWaits(20);
      const { dataset_id: datasetId, file_id: fileId } = await upload(backend);
      await backend.api("/janitor/remove-rows-where", {
        method: "POST",
        body: { dataset_id: datasetId, column: "wait_minutes", operator: "greater_than", value: "60" },
      });
      expect((await rowCount(backend, datasetId)) === 16, "the long waits removed before the refresh");

      writeWaits(30);
      const later = new Date(Date.now() + 5_000);
      utimesSync(csv, later, later);

      await page.goto(`${base}/`);
      await page.getByRole("button", { name: /^Clinic refresh/ }).click({ timeout: 30_000 });
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await page.evaluate((to) => {
        window.history.pushState({}, "", to);
        window.dispatchEvent(new PopStateEvent("popstate"));
      }, `/files/${fileId}?tab=tracking`);
      await page.getByText("This file has changed since ORVEN last read it.").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Refresh", exact: true }).click();
      await page.getByText("You had 1 step(s) on this sheet.").waitFor({ timeout: 60_000 });
      await painted(page);
      await shot("file-refresh-offer");
      expect((await rowCount(backend, datasetId)) === 30, "the refresh brought the file's 30 rows");

      await page.getByRole("button", { name: "Apply", exact: true }).click();
      await page.getByText("Re-applied 1 step(s) from the previous version. These steps are undoable from History.").waitFor({ timeout: 30_000 });
      await painted(page);
      await shot("file-refresh-reapplied");
      expect((await rowCount(backend, datasetId)) === 24, "the long waits of the new rows removed");
    },
  },
];
