// Columns read as an analyst reads them: on Longley's figures with a record number,
// only the record number looks like an ID, the year prints as a year and a regression
// starts from the declared outcome, whose near-perfect fit never reads as 1.00 and whose
// Q-Q plot draws its line; co2's eight-digit dates import as dates with its blank cells
// reported, and an SPSS file's labelled codes arrive as categories.
import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { defaultBuild, repoDir } from "../harness.mjs";
import { skipMeanings } from "../predictSteps.mjs";
import { expect, go, pastConsent } from "../steps.mjs";

export const seed = { project: "Employment", datasets: ["data/longley_obs.csv"] };
export const idleOnly = true;

const dir = mkdtempSync(join(tmpdir(), "orven-kinds-e2e-"));

/** co2 as statsmodels ships it, and fair with value labels as an SPSS file. */
function makeFiles() {
  const python = join(defaultBuild(), "backend", "_internal", "bin", "python");
  const script = `
import shutil, sys
from pathlib import Path
import pyreadstat
import statsmodels.datasets.co2 as co2
import statsmodels.datasets.fair as fair
out = Path(sys.argv[1])
shutil.copy(Path(co2.__file__).parent / "co2.csv", out / "co2.csv")
frame = fair.load_pandas().data
labels = {"occupation": {1.0: "student", 2.0: "farming", 3.0: "white collar", 4.0: "teacher", 5.0: "managerial", 6.0: "professional"},
          "rate_marriage": {1.0: "very poor", 2.0: "poor", 3.0: "fair", 4.0: "good", 5.0: "very good"}}
pyreadstat.write_sav(frame, str(out / "fair.sav"), variable_value_labels=labels, variable_measure={"rate_marriage": "ordinal"})
`;
  const r = spawnSync(python, ["-c", script, dir], { cwd: join(repoDir, "backend", "tests"), encoding: "utf-8" });
  if (r.status !== 0) throw new Error(`making the files failed: ${r.stderr}`);
}

async function openProject(page, base) {
  await page.goto(`${base}/`);
  const ready = page.getByRole("button", { name: /^Employment/ });
  await pastConsent(page, ready);
  await ready.click();
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 30_000 });
  await skipMeanings(page);
}

const gridRow = (page, name) =>
  page.getByRole("table", { name: /^Variable statistics table/ }).locator("tbody tr").filter({ has: page.locator(".variable-name", { hasText: new RegExp(`^${name}$`) }) });

async function importThroughWizard(page, name) {
  await skipMeanings(page);
  // The upload page is the project's start page.
  await go(page, "/");
  const zone = page.getByText("Drop a file here, or choose one");
  const another = page.getByRole("button", { name: "Upload another" });
  await zone.or(another).first().waitFor({ timeout: 15_000 });
  await skipMeanings(page);
  if (!(await zone.isVisible())) await another.click();
  await zone.waitFor({ timeout: 15_000 });
  await page.locator('[data-testid="upload-input"]').setInputFiles(join(dir, name));
  const wizard = page.getByTestId("import-wizard");
  await wizard.getByText("PREVIEW (FIRST 5 DATA ROWS)").waitFor({ timeout: 30_000 });
  return wizard;
}

async function finishWizard(wizard) {
  await wizard.getByRole("button", { name: "Next →" }).click();
  await wizard.getByRole("button", { name: "Change column roles" }).click();
  const rest = wizard.getByRole("button", { name: /Classify remaining as/ });
  if (await rest.count()) {
    await rest.click();
    await wizard.getByRole("button", { name: "Yes, mark them" }).click();
  }
  await wizard.getByRole("button", { name: "Import →" }).click();
  await wizard.getByRole("heading", { name: "Your data is ready" }).waitFor({ timeout: 90_000 });
}

export const scenarios = [
  {
    name: "only the record number looks like an ID, and a regression starts from the declared outcome",
    slug: "column-kinds-longley",
    async run({ page, base, backend, shot }) {
      await backend.api("/janitor/columns/batch", { method: "POST", body: { dataset_name: "longley_obs", classifications: { TOTEMP: "outcome" } } });
      await openProject(page, base);
      await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Statistics" }).click({ timeout: 15_000 });
      const grid = page.getByRole("table", { name: /^Variable statistics table/ });
      await grid.waitFor({ timeout: 60_000 });
      await gridRow(page, "Obs").waitFor({ timeout: 30_000 });
      const tagged = await grid.locator("tbody tr").filter({ has: page.getByText("looks like an ID", { exact: true }) }).locator(".variable-name").allTextContents();
      expect(JSON.stringify(tagged) === JSON.stringify(["Obs"]), `tagged as IDs: ${tagged}`);
      const year = await gridRow(page, "YEAR").locator("td").allTextContents();
      expect(year.includes("1947") && !year.some((t) => t.includes("1,947")), `YEAR row ${year}`);
      await shot("column-kinds-summary");

      await skipMeanings(page);
      await page.getByRole("tab", { name: "Statistical Tests" }).click();
      await page.getByLabel("Test", { exact: true }).selectOption("regression");
      const outcome = await page.getByLabel("Outcome variable").inputValue();
      expect(outcome === "TOTEMP", `the regression starts from ${outcome}`);
      for (const name of ["GNPDEFL", "GNP", "UNEMP", "ARMED", "POP", "YEAR"]) await page.getByRole("checkbox", { name, exact: true }).check();
      await page.getByRole("button", { name: "Run regression" }).click();
      const result = page.getByRole("region", { name: "Linear regression result" });
      await result.waitFor({ timeout: 30_000 });
      const apa = await result.locator(".apa-panel .apa-header").first().textContent();
      expect(/R² = \.995/.test(apa ?? "") && !/R2|1\.00\b/.test(apa ?? ""), `regression line ${apa}`);
      const qq = result.getByRole("figure", { name: /^Q-Q plot/ });
      await qq.scrollIntoViewIfNeeded();
      await qq.locator(".recharts-reference-line").first().waitFor({ timeout: 15_000 });
      await shot("column-kinds-regression-qq");
    },
  },
  {
    name: "co2's dates import as dates with its blank cells reported, and SPSS codes as categories",
    slug: "column-kinds-imports",
    async run({ page, base, shot }) {
      makeFiles();
      await openProject(page, base);
      let wizard = await importThroughWizard(page, "co2.csv");
      await wizard.getByRole("option", { name: "Auto (Date)" }).first().waitFor({ state: "attached", timeout: 15_000 });
      await shot("column-kinds-co2-preview");
      await finishWizard(wizard);
      await wizard.getByText("co2: 59 empty cells (3% of rows)").waitFor({ timeout: 30_000 });
      await shot("column-kinds-co2-done");
      await wizard.getByRole("button", { name: "Close" }).click();

      wizard = await importThroughWizard(page, "fair.sav");
      await finishWizard(wizard);
      await wizard.getByRole("button", { name: "Close" }).click();
      await skipMeanings(page);
      await go(page, "/schema");
      await skipMeanings(page);
      const row = page.locator('tr[data-column="occupation"]');
      await row.waitFor({ timeout: 30_000 });
      // The kinds arrive after the row: the badge is waited for, then all are read.
      await row.locator(".badge", { hasText: "Category (coded)" }).waitFor({ timeout: 30_000 }).catch(() => {});
      const badges = await row.locator(".badge").allTextContents();
      expect(badges.includes("Category (coded)"), `occupation's badges ${badges}`);
      await shot("column-kinds-fair-columns");
      await skipMeanings(page);
      await page.getByRole("tab", { name: "Data health" }).click();
      await page.getByText(/Rows/).first().waitFor({ timeout: 30_000 });
      // The shot shows the whole view: the score history and the table of columns.
      await page.locator(".cp-history").waitFor({ timeout: 30_000 });
      await page.locator(".cp-health-columns tbody tr").first().waitFor({ timeout: 30_000 });
      await shot("column-kinds-fair-health");
    },
  },
];
