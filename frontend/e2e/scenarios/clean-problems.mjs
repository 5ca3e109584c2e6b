// The Clean page's Data problems on a small clinic file: a declared record key that two
// pairs of rows share shows those rows grouped by key, and the zip codes whose leading
// zero was lost when the file was read offer to copy the source file's path.
import { expect, go, pastConsent } from "../steps.mjs";

export const seed = { project: "Problems trial", datasets: ["data/problems_clinics.csv"] };
export const idleOnly = true;

export const scenarios = [
  {
    name: "a shared record key shows its rows, and lost leading zeros point to the source file",
    slug: "clean-problems",
    async run({ page, base, backend, shot }) {
      const [ds] = backend.seeded.datasets;
      // The key as the Columns page declares it.
      await backend.api("/record-keys", { method: "POST", body: { dataset_id: ds.id, columns: ["patient", "visit"], label: "visit key" } });
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Problems trial/ }));
      await page.getByRole("button", { name: /^Problems trial/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await go(page, "/janitor");
      await page.getByRole("grid").waitFor({ timeout: 30_000 });
      const meanings = page.getByRole("button", { name: "Skip for now" });
      if (await meanings.isVisible()) await meanings.click();

      await page.getByRole("tab", { name: "Data problems" }).click();
      const key = page.getByTestId("data-problem").filter({ hasText: "4 rows share a value of the record key visit key" });
      await key.waitFor({ timeout: 60_000 });
      await key.getByRole("button", { name: "Show the rows" }).click();
      await key.getByText("2 rows share this key").first().waitFor({ timeout: 30_000 });
      expect((await key.getByText("2 rows share this key").count()) === 2, "two groups of two rows");
      await shot("clean-problems-key-rows");

      const zeros = page.getByTestId("data-problem").filter({ hasText: /began with a zero/ });
      await zeros.waitFor({ timeout: 30_000 });
      const text = await zeros.innerText();
      expect(/4 values of zip began with a zero in problems_clinics\.csv/.test(text), `the zip problem: ${text}`);
      await zeros.getByRole("button", { name: "Copy the source file path" }).waitFor();
      await zeros.scrollIntoViewIfNeeded();
      await shot("clean-problems-leading-zeros");
    },
  },
];
