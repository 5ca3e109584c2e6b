// The Settings Data and Privacy tabs against the real backend: a backup written and
// named by its path while the import's background analyses run, the database
// compacted, temporary files cleared, and the privacy facts shown.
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
    name: "Back up, compact and clear from the Data tab; the Privacy tab names its facts",
    slug: "settings-data",
    async run({ page, base, shot }) {
      await openSettings(page, base);
      await page.getByRole("tab", { name: "Data" }).click();
      await page.getByRole("button", { name: "Export Backup" }).click();
      await page.getByText(/^Saved to .*orven-backup-.*\.zip/).waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: "Run Vacuum" }).click();
      await page.getByText(/^Done: saved /).waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: "Clear temp" }).click();
      await page.getByText(/^Removed \d+ files?: freed /).waitFor({ timeout: 20_000 });
      await page.getByRole("button", { name: "Clean up" }).click();
      await page.getByText(/^Freed .* MB: removed /).waitFor({ timeout: 20_000 });
      await page.getByRole("textbox", { name: "Term (e.g. EI)" }).fill("EI");
      await page.getByRole("textbox", { name: "What it means (e.g. Engineering Identity)" }).fill("Engineering Identity");
      await page.getByRole("button", { name: "Add", exact: true }).click();
      await page.getByText("Engineering Identity", { exact: false }).first().waitFor({ timeout: 20_000 });
      await shot("settings-data");
      await page.getByRole("tab", { name: "Privacy" }).click();
      await page.getByText(/^Not available: /).waitFor({ timeout: 20_000 });
      expect(await page.getByText(/^(On|Off|Unknown): /).count() === 1, "the disk encryption line is missing");
      await shot("settings-privacy");
    },
  },
];
