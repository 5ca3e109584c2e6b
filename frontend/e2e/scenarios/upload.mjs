// The upload road on a returning user's project that already holds iris: a CSV
// through the import wizard, a workbook with a hidden notes sheet, a file with
// the name of an existing dataset replacing it, and new rows appended to it.
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { defaultBuild, repoDir } from "../harness.mjs";
import { expect } from "../steps.mjs";

export const seed = { project: "Field survey", datasets: ["iris"] };
export const idleOnly = true;

const dir = mkdtempSync(join(tmpdir(), "orven-upload-e2e-"));

/** Writes the scenario's files with the backend's interpreter and test kit. */
function makeFiles() {
  const python = join(defaultBuild(), "backend", "_internal", "bin", "python");
  const script = `
import sys
from pathlib import Path
from kit import shipped
from kit.workbooks import Sheet, write_xlsx
out = Path(sys.argv[1])
iris = shipped.frame("iris")
iris.iloc[:120].to_csv(out / "iris.csv", index=False)
more = iris.iloc[:30].copy()
more["sepal length (cm)"] = more["sepal length (cm)"] + 0.05
more.to_csv(out / "iris extra rows.csv", index=False)
write_xlsx(out / "clinic.xlsx", [
    Sheet("Visits", [["patient", "visit", "weight"]] + [[f"P{i}", i % 3 + 1, 60 + i] for i in range(12)]),
    Sheet("Notes", [["About this workbook"], ["Collected at two clinics in spring."], ["Weights are in kilograms."]], hidden=True),
    Sheet("Labs", [["patient", "test", "value"]] + [[f"P{i}", "hb", 12 + i / 10] for i in range(8)]),
])
`;
  const r = spawnSync(python, ["-c", script, dir], { cwd: join(repoDir, "backend", "tests"), encoding: "utf-8" });
  if (r.status !== 0) throw new Error(`making the files failed: ${r.stderr}`);
  writeFileSync(join(dir, "north.csv"), "site,count\nA,3\nB,5\n");
  writeFileSync(join(dir, "south.csv"), "site,count\nC,7\nD,2\nE,1\n");
  writeFileSync(join(dir, "readme.pdf"), "not data");
  writeFileSync(join(dir, "scores.csv"), "id,score,group\n" + Array.from({ length: 40 }, (_, i) => `${i + 1},${(i * 1.7) % 10},${"abc"[i % 3]}`).join("\n") + "\n");
}

async function openUploadPage(page, base) {
  await page.goto(`${base}/`);
  await page.getByRole("button", { name: /^Field survey/ }).click({ timeout: 30_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
  await page.getByText("Loading…", { exact: true }).waitFor({ state: "hidden", timeout: 15_000 });
  // The project opens on its last screen (its Overview board, once the background work
  // has built it); the page menu, a right click on the page's own background, leads to
  // the upload page.
  const zone = page.getByText("Drop a file here, or choose one");
  if (!(await zone.isVisible())) {
    const main = page.locator("main");
    const bare = await main.evaluate((el) => {
      const box = el.getBoundingClientRect();
      for (let y = box.top + 10; y < box.bottom; y += 20) {
        for (let x = box.left + 10; x < box.right; x += 20) {
          const hit = document.elementFromPoint(x, y);
          if (hit === el || hit?.classList.contains("route-container")) return { x, y };
        }
      }
      return null;
    });
    // A screen that covers all of it still takes the right click on the page itself.
    if (bare) await page.mouse.click(bare.x, bare.y, { button: "right" });
    else await main.dispatchEvent("contextmenu", { button: 2, clientX: 300, clientY: 300 });
    await page.getByRole("menuitem", { name: "Upload dataset" }).click();
  }
  await zone.waitFor({ timeout: 15_000 });
}

/** The seeded project's datasets as the backend lists them. */
async function projectDatasets(backend) {
  return (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
}

async function projectDataset(backend, name) {
  return (await projectDatasets(backend)).find((d) => d.display_name === name);
}

async function choose(page, name) {
  await page.locator('[data-testid="upload-input"]').setInputFiles(join(dir, name));
}

export const scenarios = [
  {
    name: "a CSV goes through the import wizard",
    slug: "upload-csv-wizard",
    async run({ page, base, backend, shot }) {
      makeFiles();
      await openUploadPage(page, base);
      await shot("upload-page");
      await choose(page, "scores.csv");
      const wizard = page.getByTestId("import-wizard");
      await wizard.getByText("PREVIEW (FIRST 5 DATA ROWS)").waitFor({ timeout: 30_000 });
      await shot("upload-wizard-preview");
      await wizard.getByRole("button", { name: "Next →" }).click();
      await wizard.getByRole("button", { name: "Change column roles" }).click();
      const rest = wizard.getByRole("button", { name: /Classify remaining as/ });
      if (await rest.count()) {
        await rest.click();
        await wizard.getByRole("button", { name: "Yes, mark them" }).click();
      }
      await shot("upload-wizard-roles");
      await wizard.getByRole("button", { name: "Import →" }).click();
      await wizard.getByRole("heading", { name: "Your data is ready" }).waitFor({ timeout: 60_000 });
      await shot("upload-wizard-done");
      await wizard.getByRole("button", { name: "Close" }).click();
      await page.getByTestId("upload-result").waitFor({ timeout: 15_000 });
      await shot("upload-result");
      const listed = await projectDatasets(backend);
      const scores = listed.find((d) => d.display_name === "scores");
      expect(scores && scores.row_count === 40 && scores.col_count === 3, `datasets: ${JSON.stringify(listed)}`);
    },
  },
  {
    name: "a workbook offers its sheets, leaves the hidden notes out, and imports the rest",
    slug: "upload-workbook",
    async run({ page, base, backend, shot }) {
      await openUploadPage(page, base);
      await choose(page, "clinic.xlsx");
      const wizard = page.getByTestId("import-wizard");
      await wizard.getByText("Which sheets do you want?").waitFor({ timeout: 30_000 });
      await wizard.getByRole("button", { name: "Select all" }).click();
      await wizard.getByText("2 of 3 selected").waitFor();
      await wizard.getByText("Hidden in Excel").waitFor();
      await shot("upload-workbook-sheets");
      await wizard.getByRole("button", { name: "Continue with 2 sheet(s) →" }).click();
      await wizard.getByText("PREVIEW (FIRST 5 DATA ROWS)").waitFor({ timeout: 30_000 });
      await wizard.getByRole("button", { name: "Next →" }).click();
      await wizard.getByRole("button", { name: "Change column roles" }).click();
      const rest = wizard.getByRole("button", { name: /Classify remaining as/ });
      if (await rest.count()) {
        await rest.click();
        await wizard.getByRole("button", { name: "Yes, mark them" }).click();
      }
      await wizard.getByRole("button", { name: "Import →" }).click();
      await wizard.getByRole("heading", { name: "Visits is ready" }).waitFor({ timeout: 60_000 });
      await wizard.getByText("1 more sheet(s) to import").waitFor();
      await shot("upload-workbook-first-done");
      await wizard.getByRole("button", { name: "Import the last one with these settings" }).click();
      await wizard.getByText("2 sheet(s) imported into this file").waitFor({ timeout: 60_000 });
      await shot("upload-workbook-all-done");
      const listed = await projectDatasets(backend);
      const names = listed.map((d) => d.display_name);
      expect(names.some((n) => /Visits/.test(n)) && names.some((n) => /Labs/.test(n)) && !names.some((n) => /Notes/.test(n)), `datasets: ${names}`);
    },
  },
  {
    name: "several files import in one batch and an unsupported one is listed as skipped",
    slug: "upload-batch",
    async run({ page, base, backend, shot }) {
      await openUploadPage(page, base);
      await page.locator('[data-testid="upload-input"]').setInputFiles(["north.csv", "south.csv", "readme.pdf"].map((n) => join(dir, n)));
      const dialog = page.getByTestId("batch-dialog");
      await dialog.getByText("2 / 2 processed · default settings (no wizard)").waitFor({ timeout: 60_000 });
      await dialog.getByText("1 file(s) not imported: unsupported format").waitFor();
      await shot("upload-batch");
      await dialog.getByRole("button", { name: "Done" }).click();
      const listed = await projectDatasets(backend);
      const rows = Object.fromEntries(listed.map((d) => [d.display_name, d.row_count]));
      expect(rows.north === 2 && rows.south === 3, `datasets: ${JSON.stringify(rows)}`);
    },
  },
  {
    name: "a file with an existing dataset's name replaces it",
    slug: "upload-replace",
    async run({ page, base, backend, shot }) {
      await openUploadPage(page, base);
      await choose(page, "iris.csv");
      const dialog = page.getByTestId("replace-dialog");
      await dialog.waitFor({ timeout: 30_000 });
      await shot("upload-replace-offer");
      await dialog.getByRole("button", { name: "Replace dataset" }).click();
      const outcome = page.getByTestId("replace-outcome");
      await outcome.getByText("The old rows are in History if you need them back.").waitFor({ timeout: 60_000 });
      await shot("upload-replaced");
      await outcome.getByRole("button", { name: "Done" }).click();
      const iris = await projectDataset(backend, "iris");
      expect(iris && iris.row_count === 120, `iris after the replace: ${JSON.stringify(iris)}`);
    },
  },
  {
    name: "rows of a matching file are appended",
    slug: "upload-append",
    async run({ page, base, backend, shot }) {
      await openUploadPage(page, base);
      await choose(page, "iris extra rows.csv");
      const dialog = page.getByTestId("append-dialog");
      await dialog.waitFor({ timeout: 30_000 });
      await shot("upload-append-offer");
      const scale = dialog.getByRole("checkbox", { name: /Append anyway/ });
      if (await scale.count()) await scale.check();
      await dialog.getByRole("button", { name: "Append →" }).click();
      await page.getByText("Added 30 rows").waitFor({ timeout: 60_000 });
      await shot("upload-appended");
      await page.getByRole("button", { name: "Done" }).click();
      const iris = await projectDataset(backend, "iris");
      expect(iris && iris.row_count === 150, `iris after the append: ${JSON.stringify(iris)}`);
    },
  },
];
