// Merging a dataset whose records run along its columns (a dosing sheet with one
// column per patient) into a score file with one row per patient: the page names both
// orientations, the column data is turned round before the join, and the saved result
// is a NEW dataset.
import { expect, go } from "../steps.mjs";

export const seed = { project: "Column merge", datasets: ["data/tools_dosing_sheet.csv", "data/tools_scores.csv"] };
export const idleOnly = true;

async function openClean(page, base, backend) {
  await page.goto(`${base}/`);
  const project = page.getByRole("button", { name: /^Column merge/ });
  await project.click();
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
  const datasets = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
  await go(page, "/janitor");
  await page.getByRole("grid").waitFor({ timeout: 30_000 });
  await page.getByText("Scanning for quality issues…").waitFor({ state: "detached", timeout: 30_000 });
  const meanings = page.getByRole("button", { name: "Skip for now" });
  if (await meanings.isVisible()) await meanings.click();
  return datasets;
}

const rows = async (backend, id) => (await backend.api(`/janitor/rows?dataset_id=${id}&limit=100`)).data;

export const scenarios = [
  {
    name: "a dataset of column data is turned round and joined to row data, then saved as a new dataset",
    slug: "clean-merge-columns",
    async run({ page, base, backend, shot }) {
      const datasets = await openClean(page, base, backend);
      const scores = datasets.find((d) => d.display_name.includes("scores"));
      const sheet = datasets.find((d) => d.display_name.includes("dosing"));
      expect(scores && sheet, "both seeded datasets are in the project");
      const merge = page.getByTestId("janitor-merge-datasets-card");
      await merge.getByRole("button", { name: /^Merge Two Datasets/ }).click();
      await merge.scrollIntoViewIfNeeded();
      await merge.getByRole("combobox", { name: "Second dataset" }).selectOption(String(sheet.id));
      await merge.getByRole("radio", { name: "Left join" }).check();
      await merge.getByRole("combobox", { name: /^Key 1 from .*scores/ }).selectOption("id");
      await merge.getByRole("combobox", { name: /^Key 1 from .*dosing/ }).selectOption("pid");
      await merge.getByRole("button", { name: "Preview Merge" }).click();
      await merge.getByText(/\(Row data\) \+ .*dosing.* \(Column data\)/).waitFor({ timeout: 20_000 });
      await merge.getByText("These files have different orientations. ORVEN will transpose the column data before merging.").waitFor();
      await merge.getByText(/10 of 12 rows in .* matched \(83%\)\./).waitFor({ timeout: 20_000 });
      await merge.getByText(/Result: 12 rows × 8 columns/).waitFor();
      await shot("clean-merge-columns-preview");
      await merge.getByRole("textbox", { name: "Name this dataset…" }).fill("Scores with dosing");
      await merge.getByRole("button", { name: "Save as new dataset" }).click();
      await page.getByText('Saved as "Scores with dosing" (12 rows)').first().waitFor({ timeout: 20_000 });
      const after = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
      const merged = after.find((d) => d.display_name === "Scores with dosing");
      expect(merged, "the merged dataset is saved");
      const got = await rows(backend, merged.id);
      const [id, dose, weight] = ["id", "dose", "weight"].map((c) => got.columns.indexOf(c));
      expect(dose >= 0 && weight >= 0, `the sheet's rows became columns (${got.columns})`);
      const p04 = got.rows.find((r) => r[id] === "P04");
      expect(p04[dose] === 40 && p04[weight] === 90, "P04 carries its dose and weight from its column");
      expect(got.rows.filter((r) => r[dose] === null).length === 2, "P11 and P12 have no dose");
      expect((await rows(backend, sheet.id)).columns.includes("P01"), "the dosing sheet is unchanged");
      await shot("clean-merge-columns-saved");
    },
  },
];
