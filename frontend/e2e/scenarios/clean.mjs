// The Clean page on a small survey with three empty ages and a "Total" row:
// empty ages are filled with the average, the step is undone, redone and the
// dataset reset to its import, and the total row is removed by a condition.
import { expect, go, jobEnded, pastConsent } from "../steps.mjs";

export const seed = { project: "Field survey", datasets: ["data/clean_survey.csv"] };

/** Waits for a toast whose text matches. */
async function toastSays(page, text) {
  await page.getByText(text).first().waitFor({ timeout: 20_000 });
}

async function historyCount(page) {
  return page.getByTestId("history-line").count();
}

async function emptyAges(backend, name) {
  const rows = (await backend.api(`/janitor/rows?dataset_name=${encodeURIComponent(name)}&limit=100`)).data;
  const at = rows.columns.indexOf("age");
  return { empty: rows.rows.filter((r) => r[at] === null || r[at] === "").length, total: rows.total_rows };
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "empty cells are filled, undone, redone and reset, and a total row is removed by a condition",
    slug: "clean",
    async run({ page, base, backend, shot }) {
      const project = backend.seeded.project;
      const [dataset] = (await backend.api(`/projects/${project.id}/datasets`)).data;
      const name = dataset.display_name;

      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Field survey/ }));
      await page.getByRole("button", { name: /^Field survey/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await go(page, "/janitor");
      const meanings = page.getByRole("button", { name: "Skip for now" });

      const grid = page.getByRole("grid");
      await grid.waitFor({ timeout: 30_000 });
      await page.getByText(/Showing first \d+ rows · 25 total/).waitFor({ timeout: 15_000 });
      await page.getByText("Scanning for quality issues…").waitFor({ state: "detached", timeout: 30_000 });
      if (await meanings.isVisible()) await meanings.click();
      await shot("clean-loaded");

      // A range of cells: press, extend with Shift and an arrow, then the cell actions.
      await grid.locator("tbody tr").nth(1).locator("td").nth(2).click();
      await page.keyboard.press("Shift+ArrowRight");
      await page.getByText("1 row by 2 columns selected").waitFor({ timeout: 5_000 });
      await grid.locator("tbody tr").nth(1).locator("td").nth(2).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Copy cell" }).waitFor({ timeout: 5_000 });
      await shot("clean-cell-actions");
      await page.keyboard.press("Escape");
      expect((await emptyAges(backend, name)).empty === 4, "the import has four empty ages (three gaps and the total row)");

      // Fill the empty ages with the average.
      const fill = page.getByTestId("janitor-fill-card");
      await fill.getByRole("button", { name: /Fill Empty Cells/ }).click();
      await fill.getByRole("checkbox", { name: /age/ }).check();
      await fill.getByRole("button", { name: "Apply" }).click();
      await toastSays(page, "Applied: Fill Empty Cells");
      await page.getByTestId("history-line").first().waitFor({ timeout: 15_000 });
      expect((await emptyAges(backend, name)).empty === 0, "filling left empty ages");
      expect((await historyCount(page)) === 1, "the history shows one step");
      await shot("clean-filled");

      // Undo, redo, reset.
      const history = page.getByRole("region", { name: "Cleaning History" });
      await history.getByRole("button", { name: "Undo last" }).click();
      await toastSays(page, "Undone: Fill Empty Cells");
      await page.getByText("No operations applied yet.").waitFor({ timeout: 15_000 });
      expect((await emptyAges(backend, name)).empty === 4, "undo did not bring the empty ages back");

      await history.getByRole("button", { name: "Redo" }).click();
      await toastSays(page, "Redone");
      await page.getByTestId("history-line").first().waitFor({ timeout: 15_000 });
      expect((await emptyAges(backend, name)).empty === 0, "redo did not fill the ages again");

      await history.getByRole("button", { name: "Reset to original" }).click();
      await history.getByRole("button", { name: "Yes" }).click();
      await toastSays(page, "Reset to original");
      // The reset is itself recorded, so History can go forward again.
      await page.getByTestId("history-line").filter({ hasText: /reset/i }).waitFor({ timeout: 15_000 });
      await page.locator("td.tinted").first().waitFor({ timeout: 15_000 });
      expect((await emptyAges(backend, name)).empty === 4, "reset did not restore the import");
      await shot("clean-reset");

      // The total row's score is an outlier: review it, then keep it for the next step.
      const outliers = page.getByTestId("janitor-outlier-card");
      await outliers.getByRole("button", { name: /Fix Outliers/ }).click();
      await outliers.getByRole("button", { name: /^score · 1 outlier/ }).click();
      await outliers.getByText(/Found 1 unusual value in score/).waitFor({ timeout: 20_000 });
      await outliers.getByText("Row 25", { exact: false }).first().waitFor();
      await page.locator("tr.marked, tr.lit").first().waitFor({ timeout: 10_000 });
      await shot("clean-outlier-review");
      await outliers.getByRole("button", { name: "Keep as-is" }).click();

      // Remove the total row by a condition.
      const where = page.getByTestId("janitor-dropWhere-card");
      await where.getByRole("button", { name: /Remove Rows by Condition/ }).click();
      await where.getByLabel("Condition column").selectOption("site");
      await where.getByLabel("Value to compare against").fill("Total");
      await where.getByRole("button", { name: "Apply" }).click();
      await where.getByText("Will remove 1 of 25 rows, leaving 24.").waitFor({ timeout: 15_000 });
      await where.getByRole("button", { name: "Apply" }).click();
      await where.getByText(/Remove 1 row where site equals \(exact match\) Total\?/).waitFor();
      await shot("clean-remove-question");
      await where.getByRole("button", { name: "Confirm" }).click();
      await toastSays(page, "Applied: Remove Rows");
      await page.getByText(/Showing first \d+ rows · 24 total/).waitFor({ timeout: 15_000 });
      expect((await emptyAges(backend, name)).total === 24, "the total row is still there");
      await shot("clean-removed");
    },
  },
  {
    name: "a text column converts to numbers through the loss dialog, the cleaned file downloads after the export check, and Quick Clean starts a copy",
    slug: "clean-convert",
    async run({ page, base, backend, shot }) {
      const project = backend.seeded.project;
      const [dataset] = (await backend.api(`/projects/${project.id}/datasets`)).data;
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Field survey/ }));
      await page.getByRole("button", { name: /^Field survey/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await go(page, "/janitor");
      await page.getByRole("grid").waitFor({ timeout: 30_000 });
      await page.getByText("Scanning for quality issues…").waitFor({ state: "detached", timeout: 30_000 });

      const cast = page.getByTestId("janitor-cast-card");
      await cast.getByRole("button", { name: /Convert a Column/ }).click();
      await cast.getByLabel("Column to convert").selectOption("visits");
      await cast.getByLabel("New data type").selectOption("Whole number");
      await cast.getByRole("button", { name: "Apply" }).click();
      const loss = page.getByRole("dialog", { name: "Convert 'visits' to Whole number?" });
      await loss.waitFor({ timeout: 15_000 });
      await loss.getByText(/1 of 2\d values cannot be read as Whole number and will become empty/).waitFor();
      await loss.getByText("unknown").waitFor();
      await shot("clean-convert-loss");
      await loss.getByRole("button", { name: "Convert anyway" }).click();
      await page.getByText("1 value could not be converted and is now empty.", { exact: false }).first().waitFor({ timeout: 20_000 });
      const rows = (await backend.api(`/janitor/rows?dataset_name=${encodeURIComponent(dataset.display_name)}&limit=5`)).data;
      expect(/int/i.test(rows.dtypes.visits), `visits is ${rows.dtypes.visits} after converting`);

      // The cleaned file, after the export check.
      await page.getByRole("button", { name: "Download cleaned file" }).click();
      const check = page.getByRole("dialog", { name: "Before you export" });
      await check.getByText(/Checked against|could not read its records/).first().waitFor({ timeout: 20_000 });
      await shot("clean-export-check");
      const [download] = await Promise.all([page.waitForEvent("download", { timeout: 30_000 }), check.getByRole("button", { name: "Download CSV" }).click()]);
      expect(download.suggestedFilename() === `${dataset.display_name}_export.zip`, `the bundle saved as ${download.suggestedFilename()}`);

      // The reproduction script, named by the backend, with its count of steps.
      const [script] = await Promise.all([page.waitForEvent("download", { timeout: 30_000 }), page.getByRole("button", { name: "Download reproduction script" }).click()]);
      expect(script.suggestedFilename().endsWith(".zip"), `the script saved as ${script.suggestedFilename()}`);
      await page.getByText(/recorded steps included in the reproduction script/).first().waitFor({ timeout: 20_000 });

      // Quick Clean starts a copy as a job.
      await page.getByRole("button", { name: "Quick Clean" }).click();
      const quick = page.getByRole("dialog", { name: "Quick Clean" });
      await quick.getByRole("checkbox", { name: /Tidy text/ }).check();
      await quick.getByText(/^Preview: |No changes because/).waitFor({ timeout: 20_000 });
      await shot("clean-quick");
      await quick.getByText(/text cell\(s\) tidied/).waitFor({ timeout: 20_000 });
      await quick.getByRole("button", { name: "Create clean copy" }).click();
      await page.getByText(/you'll be notified when the copy is ready/).waitFor({ timeout: 20_000 });
      const job = await page.evaluate(() => localStorage.getItem("orven-active-job"));
      expect(job && JSON.parse(job).job_id, "Quick Clean stored no job");
      await jobEnded(backend, JSON.parse(job).job_id);
      const names = (await backend.api(`/projects/${project.id}/datasets`)).data.map((d) => d.display_name);
      expect(names.includes(`${dataset.display_name} (clean)`), `no cleaned copy among ${names.join(", ")}`);
    },
  },
];
