// The Data problems tab's Review & apply on a small file: one answer written in two ways
// is harmonised in place and undone from its toast, and HTML left in a text column is
// offered as a clean-up; misspelt writings of a clinic's name are fixed in place and undone.
import { expect, go, pastConsent } from "../steps.mjs";

export const seed = { project: "Review trial", datasets: ["data/review_sites.csv"] };
export const idleOnly = true;

async function siteValues(backend, id, column = "site") {
  const got = (await backend.api(`/janitor/rows?dataset_id=${id}&limit=100`)).data;
  const site = got.columns.indexOf(column);
  return got.rows.map((r) => r[site]);
}

export const scenarios = [
  {
    name: "data problems offers fixes to confirm; a category fix applies in place and undoes",
    slug: "clean-review",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Review trial/ }));
      await page.getByRole("button", { name: /^Review trial/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      const [dataset] = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
      await go(page, "/janitor");
      await page.getByRole("grid").waitFor({ timeout: 30_000 });
      const meanings = page.getByRole("button", { name: "Skip for now" });
      if (await meanings.isVisible()) await meanings.click();
      await page.getByRole("tab", { name: "Data problems" }).click();
      const review = page.getByRole("region", { name: "Review & apply" });
      await review.waitFor({ timeout: 30_000 });
      await review.getByText("north  → North").or(review.getByText("north → North")).first().waitFor({ timeout: 10_000 });
      await review.getByText("<b>late</b>  |  a &amp; b").waitFor();
      await shot("clean-review-offered");
      const fix = review.getByTestId("review-fix").filter({ hasText: "'site' writes" });
      await fix.getByRole("button", { name: "Apply" }).click();
      await page.getByText("Applied: category fix").waitFor({ timeout: 20_000 });
      const fixed = await siteValues(backend, dataset.id);
      expect(fixed.join(",") === "North,North,North,South,South,South,North", `site harmonised: ${fixed}`);
      await shot("clean-review-applied");
      await page.getByRole("button", { name: "Undo" }).first().click();
      await page.getByText(/^Undone/).first().waitFor({ timeout: 20_000 });
      const back = await siteValues(backend, dataset.id);
      expect(back.join(",") === "North,north ,North,South,SOUTH,South,North", `undo restores: ${back}`);
    },
  },
  {
    name: "misspelt writings are offered as a spelling fix that applies in place and undoes",
    slug: "clean-review-spelling",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Review trial/ }));
      await page.getByRole("button", { name: /^Review trial/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      const [dataset] = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
      await go(page, "/janitor");
      await page.getByRole("grid").waitFor({ timeout: 30_000 });
      const meanings = page.getByRole("button", { name: "Skip for now" });
      if (await meanings.isVisible()) await meanings.click();
      await page.getByRole("tab", { name: "Data problems" }).click();
      const review = page.getByRole("region", { name: "Review & apply" });
      const fix = review.getByTestId("review-fix").filter({ hasText: "'clinic' has 2 values that look like misspellings" });
      await fix.waitFor({ timeout: 30_000 });
      await fix.getByText(/Riversde\s+→ Riverside/).waitFor();
      await fix.getByText(/Lakesid\s+→ Lakeside/).waitFor();
      await fix.getByRole("button", { name: "Improve with AI" }).waitFor();
      await fix.scrollIntoViewIfNeeded();
      await shot("clean-review-spelling");
      await fix.getByRole("button", { name: "Apply" }).click();
      await page.getByText("Applied: spelling fix").waitFor({ timeout: 20_000 });
      const fixed = await siteValues(backend, dataset.id, "clinic");
      expect(fixed.join(",") === "Riverside,Riverside,Riverside,Lakeside,Lakeside,Lakeside,Riverside", `clinic fixed: ${fixed}`);
      await page.getByRole("button", { name: "Undo" }).first().click();
      await page.getByText(/^Undone/).first().waitFor({ timeout: 20_000 });
      const back = await siteValues(backend, dataset.id, "clinic");
      expect(back.join(",") === "Riverside,Riverside,Riversde,Lakeside,Lakeside,Lakesid,Riverside", `undo restores: ${back}`);
    },
  },
];
