// A file's History and Properties tabs on the real backend: two rows typed in by
// hand become two steps, the first is named and the named version restored; the
// timeline verifies, and the Properties tab pins a drift baseline and keeps a note.
import { expect, go, pastConsent } from "../steps.mjs";

export const seed = { project: "Field survey", datasets: ["longley"] };
export const idleOnly = true;

/** Moves the open app to `path` as a link inside it would. */

/** A row of the dataset's own numbers, so it passes the entry checks. */
async function typedRow(backend, name, bump) {
  const form = (await backend.api(`/entries/${name}/form`)).data;
  const last = (await backend.api(`/entries/${name}/last`)).data.row ?? {};
  const row = {};
  for (const field of form.fields ?? form.columns ?? []) {
    const key = field.name ?? field.column;
    const value = last[key];
    row[key] = typeof value === "number" ? value + bump : value;
  }
  return row;
}

export const scenarios = [
  {
    name: "a named version is restored from the History tab and the history still verifies",
    slug: "file-history",
    async run({ page, base, backend, shot }) {
      const project = backend.seeded.project;
      const [dataset] = (await backend.api(`/projects/${project.id}/datasets`)).data;
      expect(dataset.file_id, "the seeded dataset has no file");
      const first = await backend.api(`/entries/${dataset.display_name}`, { method: "POST", body: { rows: [await typedRow(backend, dataset.display_name, 1)] } });
      const firstOp = first.data.snapshot_id;
      await backend.api(`/entries/${dataset.display_name}`, { method: "POST", body: { rows: [await typedRow(backend, dataset.display_name, 2)] } });
      const rowsAfterFirst = first.data.n_rows_after;

      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Field survey/ }));
      await page.getByRole("button", { name: /^Field survey/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await go(page, `/files/${dataset.file_id}?tab=history&dataset=${dataset.id}`);

      const timeline = page.locator(".timeline-list");
      await timeline.waitFor({ timeout: 30_000 });
      // The app asks once what unexplained columns mean; that question is not this page's.
      const meanings = page.getByRole("button", { name: "Skip for now" });
      await meanings.waitFor({ timeout: 5_000 }).catch(() => {});
      if (await meanings.isVisible()) await meanings.click();
      await page.getByText("Verified", { exact: true }).waitFor({ timeout: 30_000 });
      expect((await timeline.locator("li").count()) === 3, "the timeline should hold the import and two additions");
      await shot("file-history-timeline");

      const step = timeline.locator(`li[data-op-id="${firstOp}"]`);
      await step.getByRole("button", { name: "Name" }).click();
      await page.getByPlaceholder("e.g. Cleaned baseline").fill("After the first row");
      await shot("file-history-name");
      await page.getByRole("button", { name: "Save name" }).click();
      await step.getByText("named 'After the first row'").waitFor({ timeout: 15_000 });
      const versions = (await backend.api(`/datasets/${dataset.id}/versions`)).data.versions;
      expect(versions.length === 1 && versions[0].op_id === firstOp, `versions are ${JSON.stringify(versions)}`);

      const named = page.locator(".version-list li").filter({ hasText: "After the first row" });
      await named.getByRole("button", { name: "Restore" }).click();
      await timeline.locator("li").nth(0).getByText("Restored a named version.").waitFor({ timeout: 30_000 });
      // The replay now starts from the named copy, which the badge notes.
      await page.getByText("Verified, with a note", { exact: true }).waitFor({ timeout: 30_000 });
      await page.locator(".history-views").scrollIntoViewIfNeeded();
      await shot("file-history-restored");
      const entries = (await backend.api(`/datasets/${dataset.id}/history/timeline`)).data.entries;
      const last = entries[entries.length - 1];
      expect(last.op === "restore" && last.rows_after === rowsAfterFirst, `the last step is ${JSON.stringify(last)}`);
      expect((await backend.api(`/datasets/${dataset.id}/history/verify`)).data.verified === true, "the history no longer verifies");

      await page.getByRole("button", { name: "Show column-by-column detail" }).click();
      await page.getByText("Every column is still here, with the same type and the same amount of missing data.").waitFor({ timeout: 30_000 });
      await page.locator(".version-list li").first().getByRole("button", { name: "Compare to now" }).click();
      await page.getByRole("dialog", { name: "Compared to 'After the first row'" }).getByText(/No changes since at that point|The same/).first().waitFor({ timeout: 15_000 });
      await shot("file-history-compare-version");
      await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();

      await page.getByRole("tab", { name: "Methods" }).click();
      await page.locator(".methods-text").waitFor({ timeout: 15_000 });
      await shot("file-history-methods");

      await go(page, `/files/${dataset.file_id}?tab=properties&dataset=${dataset.id}`);
      await page.getByRole("button", { name: "Record an agreement" }).click({ timeout: 30_000 });
      await page.getByPlaceholder("e.g. IRB-2026-0413").fill("IRB-2026-0413");
      await page.getByLabel("Never show a statistic computed from fewer than N people").check();
      await page.getByPlaceholder("10 (default)").fill("12");
      await shot("file-history-agreement-editor");
      await page.getByRole("button", { name: "Save" }).click();
      await page.getByText("Small-cell suppression: ON: statistics from fewer than 12 people are withheld in chat answers.").waitFor({ timeout: 15_000 });
      const agreement = (await backend.api(`/agreements/${dataset.id}`)).data;
      expect(agreement.identifier === "IRB-2026-0413" && agreement.small_cell_threshold === 12, `the agreement is ${JSON.stringify(agreement)}`);
      await page.getByRole("button", { name: "Detect study design" }).click();
      await page.getByText("No study design detected because rows look like independent observations.").waitFor({ timeout: 30_000 });
      await shot("file-history-agreement");
      await page.getByRole("button", { name: "Pin current data" }).click({ timeout: 30_000 });
      await page.getByText(/pinned manually\./).waitFor({ timeout: 15_000 });
      const note = page.getByLabel("Researcher note");
      await note.fill("Rows typed in during the pilot.");
      await page.getByText("Facts about this dataset", { exact: false }).click();
      await page.getByText("Saved", { exact: true }).waitFor({ timeout: 15_000 });
      const saved = (await backend.api(`/notes/dataset?dataset_id=${dataset.id}`)).data.note;
      expect(saved === "Rows typed in during the pilot.", `the note is ${saved}`);
      await shot("file-history-properties");
    },
  },
];
