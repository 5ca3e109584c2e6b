// Files whose shape the import points out: one row per student and semester, one
// column per year, several forms stacked in one file, and a gradebook with the test
// student's row. The Clean page's import record shows each alert, and its action
// makes the NEW dataset it offers (or removes the test row) through the real backend.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { expect, go, jobEnded } from "../steps.mjs";

export const seed = { project: "Alert trial", datasets: ["data/tools_doses.csv"] };
export const idleOnly = true;

const dataFile = (name) => fileURLToPath(new URL(`../data/${name}`, import.meta.url));

async function uploadFile(backend, name = "semester_grades.csv") {
  const token = (await (await fetch(`${backend.url}/system/token`)).json()).data.token;
  const form = new FormData();
  form.append("file", new Blob([readFileSync(dataFile(name))], { type: "text/csv" }), name);
  form.append("project_id", backend.seeded.project.id);
  const res = await fetch(`${backend.url}/janitor/upload`, { method: "POST", headers: { "X-ORVEN-Token": token }, body: form });
  expect(res.ok, `the upload was taken (${res.status})`);
  const job = (await res.json()).job_id;
  return (await jobEnded(backend, job)).result;
}

export const scenarios = [
  {
    name: "an import alert's pivot makes one row per student in a new dataset",
    slug: "clean-import-alert",
    async run({ page, base, backend, shot }) {
      const imported = await uploadFile(backend);
      const alert = imported.validation.alerts.find((a) => a.check === "LONG_FORMAT_ROWS");
      expect(alert, `the import raised the one-row-per-measurement alert (${JSON.stringify(imported.validation.alerts)})`);
      await page.goto(`${base}/`);
      const project = page.getByRole("button", { name: /^Alert trial/ });
      await project.click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await go(page, "/janitor");
      await page.getByRole("grid").waitFor({ timeout: 30_000 });
      const meanings = page.getByRole("button", { name: "Skip for now" });
      if (await meanings.isVisible()) await meanings.click();
      // The newest upload is the active dataset.
      await page.getByRole("button", { name: /^semester_grades/ }).first().waitFor({ timeout: 15_000 });
      await page.getByRole("tab", { name: "Data problems" }).click();
      const row = page.getByTestId("import-alert").filter({ hasText: "One row per measurement" });
      await row.waitFor({ timeout: 30_000 });
      await row.scrollIntoViewIfNeeded();
      await shot("clean-import-alert");
      await row.getByRole("button", { name: "Pivot into columns" }).click();
      await row.getByText(/Created ".*": 3 rows, one per student \+ school\. The original dataset was not changed\./).waitFor({ timeout: 20_000 });
      await shot("clean-import-alert-done");
      const datasets = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
      const wide = datasets.find((d) => d.display_name.includes("one row per student"));
      expect(wide && wide.row_count === 3, "the pivoted dataset has one row per student");
      const got = (await backend.api(`/janitor/rows?dataset_id=${wide.id}&limit=10`)).data;
      for (const c of ["fall_gpa", "spring_credits", "summer_gpa"]) expect(got.columns.includes(c), `the new dataset has ${c} (${got.columns})`);
      expect(!got.columns.includes("advisor"), "the advisor, which changes per semester, is not carried over");
      const original = datasets.find((d) => d.display_name === "semester_grades");
      expect(original.row_count === 8, "the uploaded dataset is unchanged");
    },
  },
  {
    name: "the alerts for periods in columns, stacked forms and the test student act on their files",
    slug: "clean-import-alert-actions",
    async run({ page, base, backend, shot }) {
      const files = { reading_years: "WIDE_FORMAT_COLUMNS", visit_forms: "STACKED_INSTRUMENTS", course_gradebook: "TEST_STUDENT_ROW_DETECTED" };
      for (const [name, check] of Object.entries(files)) {
        const imported = await uploadFile(backend, `${name}.csv`);
        expect(imported.validation.alerts.some((a) => a.check === check), `${name} raised ${check} (${JSON.stringify(imported.validation.alerts)})`);
      }
      const project = backend.seeded.project.id;
      const byName = async () => Object.fromEntries((await backend.api(`/projects/${project}/datasets`)).data.map((d) => [d.display_name, d]));
      await page.goto(`${base}/`);
      const open = page.getByRole("button", { name: /^Alert trial/ });
      const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
      await consent.or(open).first().waitFor({ timeout: 30_000 });
      if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
      await open.click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await go(page, "/janitor");
      await page.getByRole("grid").waitFor({ timeout: 30_000 });
      const meanings = page.getByRole("button", { name: "Skip for now" });

      // Opens a dataset through the title bar's picker and returns its alert row.
      const alertOf = async (name, title) => {
        await page.getByTitle("Switch which dataset you're viewing").click();
        await page.getByRole("listbox", { name: "Datasets" }).getByRole("option", { name }).click();
        await page.getByTitle("Switch which dataset you're viewing").filter({ hasText: name }).waitFor({ timeout: 15_000 });
        if (await meanings.isVisible()) await meanings.click();
        await page.getByRole("tab", { name: "Data problems" }).click();
        const row = page.getByTestId("import-alert").filter({ hasText: title });
        await row.waitFor({ timeout: 30_000 });
        await row.scrollIntoViewIfNeeded();
        return row;
      };

      const wide = await alertOf("reading_years", "One column per period");
      await wide.getByRole("button", { name: "Reshape into rows" }).click();
      await wide.getByText(/^Created ".*": 12 rows, one per identifier \+ period\. The original dataset was not changed\./).waitFor({ timeout: 20_000 });
      await shot("clean-import-alert-periods");
      let all = await byName();
      const long = Object.values(all).find((d) => d.display_name.startsWith("reading_years (one row per"));
      expect(long && long.row_count === 12, `the reshaped dataset has a row per pupil and year (${JSON.stringify(long)})`);
      const got = (await backend.api(`/janitor/rows?dataset_id=${long.id}&limit=20`)).data;
      expect(!got.columns.some((c) => c.startsWith("reading_20")), `the year columns became rows (${got.columns})`);
      expect(all.reading_years.row_count === 4, "the original keeps its four pupils");

      const forms = await alertOf("visit_forms", "Several forms in one file");
      await forms.getByRole("button", { name: "Split into one table per form" }).click();
      await forms.getByText('Created "visit_forms - base": 2 rows. Created "visit_forms - visits": 3 rows. The original dataset was not changed.').waitFor({ timeout: 20_000 });
      await shot("clean-import-alert-forms");
      all = await byName();
      expect(all["visit_forms - base"]?.row_count === 2 && all["visit_forms - visits"]?.row_count === 3, "one dataset per form");
      expect(all.visit_forms.row_count === 5, "the stacked file is unchanged");

      const test = await alertOf("course_gradebook", "Test student row");
      expect(await test.getByRole("checkbox", { name: "Remove this row now" }).isChecked(), "removing the row is ticked");
      await test.getByRole("button", { name: "Apply" }).click();
      await test.getByText("Removed. Undo from Janitor if this was not the LMS test account.").waitFor({ timeout: 20_000 });
      expect((await test.getByRole("button", { name: "Apply" }).count()) === 0, "the removal is not offered twice");
      await shot("clean-import-alert-test-row");
      const left = (await backend.api(`/janitor/rows?dataset_id=${all.course_gradebook.id}&limit=10`)).data;
      const students = left.rows.map((r) => (Array.isArray(r) ? r[left.columns.indexOf("Student")] : r.Student));
      expect(JSON.stringify(students) === JSON.stringify(["Ada Lovelace", "Alan Turing", "Grace Hopper"]), `the test student's row is gone (${JSON.stringify(students)})`);
    },
  },
];
