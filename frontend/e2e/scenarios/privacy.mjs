// The Settings Privacy tab against the real backend: offline mode switched on and
// off, the local-processing record generated, the leftover checks run, and every
// piece of research data erased with a typed confirmation.
import { expect, openSettingsTab } from "../steps.mjs";

export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };
export const idleOnly = true;

async function openPrivacy(page, base) {
  await openSettingsTab(page, base, "Trial study", "Privacy");
  await page.getByRole("heading", { name: "Offline mode" }).waitFor({ timeout: 20_000 });
}

const card = (page, title) => page.locator("section.settings-card").filter({ has: page.getByRole("heading", { name: title }) });

export const scenarios = [
  {
    name: "Offline mode, the processing record and the leftover checks work from the Privacy tab",
    slug: "settings-privacy",
    async run({ page, base, shot }) {
      await openPrivacy(page, base);
      await card(page, "Device encryption").getByText(/^(On|Off|Unknown)$/).waitFor({ timeout: 20_000 });
      await shot("settings-privacy-top");
      const offline = card(page, "Offline mode");
      await offline.getByText("What this switch cannot stop").click();
      await offline.getByText(/^registry\.ollama\.ai: /).waitFor();
      await offline.getByRole("button", { name: "Off" }).click();
      await offline.getByRole("button", { name: "On" }).waitFor({ timeout: 10_000 });
      const record = card(page, "Local-processing record");
      await record.getByRole("button", { name: "Generate" }).click();
      await record.getByText(/^Generated\. Lists \d+ known destinations .* offline mode was ON when this was generated\.$/).waitFor({ timeout: 20_000 });
      await offline.getByRole("button", { name: "On" }).click();
      await offline.getByRole("button", { name: "Off" }).waitFor({ timeout: 10_000 });
      const leftovers = card(page, "Leftover data from deleted datasets");
      await leftovers.getByRole("button", { name: "Check for leftover data" }).click();
      await leftovers.getByText("Nothing found. ORVEN is not holding data for any deleted dataset.").waitFor({ timeout: 20_000 });
      const records = card(page, "Leftover file records from deleted projects");
      await records.getByRole("button", { name: "Check for leftover records" }).click();
      await records.getByText("Nothing found.").waitFor({ timeout: 20_000 });
      await card(page, "Network activity").getByText("ORVEN has not made a network connection it recorded yet.").waitFor();
      await shot("settings-privacy");
    },
  },
  {
    name: "Erasing all research data asks for ERASE, then offers the receipt",
    slug: "settings-privacy-erase",
    async run({ page, base, shot }) {
      await openPrivacy(page, base);
      const erase = card(page, "Erase all research data");
      await erase.getByRole("button", { name: "Erase data" }).click();
      const dialog = page.getByRole("dialog", { name: "Erase all research data?" });
      await dialog.getByText(/^This will delete 1 projects, 1 datasets/).waitFor({ timeout: 20_000 });
      const confirm = dialog.getByRole("button", { name: "Delete permanently" });
      expect(await confirm.isDisabled(), "the erase ran without the typed confirmation");
      await dialog.getByRole("textbox").fill("ERASE");
      await shot("settings-privacy-erase-ask");
      await confirm.click();
      await erase.getByText("Erased. Save the record below for your files.").waitFor({ timeout: 60_000 });
      await erase.getByRole("button", { name: "Save the record" }).waitFor();
      await shot("settings-privacy-erased");
      await page.goto(`${base}/`);
      await page.getByText(/Trial study/).waitFor({ state: "detached", timeout: 10_000 }).catch(() => {
        throw new Error("the erased project is still listed");
      });
    },
  },
];
