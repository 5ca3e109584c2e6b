// The Settings Data tab against the real backend: a backup written and
// named by its path while the import's background analyses run, the database
// compacted and temporary files cleared.
import { expect } from "../steps.mjs";

export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };

async function openSettings(page, base) {
  await page.goto(`${base}/`);
  const project = page.getByRole("button", { name: /^Trial study/ });
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(project).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await project.click({ timeout: 30_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 30_000 });
  await page.goto(`${base}/settings`);
}

export const scenarios = [
  {
    name: "Back up, compact and clear from the Data tab",
    slug: "settings-data",
    async run({ page, base, shot }) {
      await openSettings(page, base);
      await page.getByRole("tab", { name: "Data" }).click();
      await page.getByRole("button", { name: "Back up now" }).click();
      await page.getByText(/^Saved to .*orven-backup-.*\.zip/).waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: "Compact the database" }).click();
      await page.getByText(/^Database compacted: /).waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: "Clear temporary files" }).click();
      await page.getByText(/Nothing to clear|Cleared|left in place/).waitFor({ timeout: 20_000 });
      await shot("settings-data");
    },
  },
];
