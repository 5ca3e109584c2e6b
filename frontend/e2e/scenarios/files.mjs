// The files page on a project with two imported files: their cards, renaming
// one, hiding it from analysis, and exporting the other, which the on-device
// scan flags for its e-mail column, as CSV and as an SPSS file.
import { readFileSync } from "node:fs";
import { BACKEND } from "../harness.mjs";
import { expect } from "../steps.mjs";

export const seed = { project: "Clinic study" };

const PATIENTS =
  "patient_id,email,age,weight_kg\n" +
  Array.from({ length: 30 }, (_, i) => `${1000 + i},person${i}@example.org,${20 + ((i * 7) % 50)},${55 + ((i * 3) % 40)}`).join("\n") +
  "\n";
const VISITS = "visit,site,systolic\n" + Array.from({ length: 24 }, (_, i) => `${i + 1},${"ABC"[i % 3]},${110 + ((i * 5) % 35)}`).join("\n") + "\n";

async function token() {
  return (await (await fetch(`${BACKEND}/system/token`)).json()).data.token;
}

/** Imports a CSV through the upload route, as the upload page does, and waits for its job. */
async function importCsv(projectId, name, text) {
  const form = new FormData();
  form.append("file", new Blob([text], { type: "text/csv" }), name);
  form.append("project_id", projectId);
  form.append("header_rows", "1");
  const t = await token();
  const res = await fetch(`${BACKEND}/janitor/upload`, { method: "POST", headers: { "X-ORVEN-Token": t }, body: form });
  const body = await res.json();
  expect(res.ok, `upload of ${name} answered ${res.status}: ${JSON.stringify(body)}`);
  const jobId = body.job_id ?? body.data?.job_id;
  for (let i = 0; i < 120; i++) {
    const job = (await (await fetch(`${BACKEND}/jobs/${jobId}`, { headers: { "X-ORVEN-Token": t } })).json()).data;
    if (job.status !== "pending" && job.status !== "running") {
      expect(job.status === "complete" || job.status === "done", `import of ${name} ended ${job.status}: ${job.error}`);
      return;
    }
    await new Promise((r) => setTimeout(r, 500));
  }
  throw new Error(`import of ${name} did not finish`);
}

async function datasets(backend) {
  return (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
}

async function openFiles(page, base) {
  await page.goto(`${base}/`);
  await page.getByRole("button", { name: /^Clinic study/ }).click({ timeout: 30_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Files" }).click();
  await page.getByTestId("dataset-card").first().waitFor({ timeout: 30_000 });
}

const card = (page, name) => page.getByTestId("dataset-card").filter({ has: page.locator(".dataset-card-name", { hasText: new RegExp(`^${name}$`) }) });

async function menu(page, name, item) {
  await card(page, name).getByRole("button", { name: "Dataset options" }).click();
  await page.getByRole("menu", { name: "Dataset actions" }).getByRole("menuitem", { name: item }).click();
}

export const scenarios = [
  {
    name: "two imported files show as two cards with their sizes and badges",
    slug: "files-cards",
    async run({ page, base, backend, shot }) {
      const projectId = backend.seeded.project.id;
      await importCsv(projectId, "patients.csv", PATIENTS);
      await importCsv(projectId, "visits.csv", VISITS);
      await openFiles(page, base);
      await card(page, "patients").getByText("30 rows").waitFor({ timeout: 15_000 });
      await card(page, "visits").getByText("24 rows").waitFor();
      await card(page, "visits").getByText(/^Health \d+ · [A-F]$/).waitFor({ timeout: 30_000 });
      expect((await page.getByTestId("dataset-card").count()) === 2, "two cards expected");
      await page.getByText("Upload new file →").waitFor();
      await shot("files-cards");
    },
  },
  {
    name: "a card is renamed in place",
    slug: "files-rename",
    async run({ page, base, backend, shot }) {
      await openFiles(page, base);
      await menu(page, "visits", "Rename");
      const field = page.getByRole("textbox", { name: "Dataset name" });
      await field.fill("clinic visits");
      await shot("files-rename-typing");
      await field.press("Enter");
      await card(page, "clinic visits").waitFor({ timeout: 15_000 });
      const names = (await datasets(backend)).map((d) => d.display_name);
      expect(names.includes("clinic visits") && !names.includes("visits"), `datasets: ${names}`);
      await shot("files-renamed");
    },
  },
  {
    name: "a dataset is hidden from analysis and shown again",
    slug: "files-hide",
    async run({ page, base, backend, shot }) {
      await openFiles(page, base);
      await menu(page, "clinic visits", "Hide from analysis");
      await card(page, "clinic visits").getByText("Hidden from analysis").waitFor({ timeout: 15_000 });
      const hidden = (await datasets(backend)).find((d) => d.display_name === "clinic visits");
      expect(hidden.enabled === false, `dataset: ${JSON.stringify(hidden)}`);
      await shot("files-hidden");
      await menu(page, "clinic visits", "Show in analysis");
      await card(page, "clinic visits").getByText("Hidden from analysis").waitFor({ state: "detached", timeout: 15_000 });
      expect((await datasets(backend)).find((d) => d.display_name === "clinic visits").enabled !== false, "shown again");
    },
  },
  {
    name: "exporting flagged data asks first, then saves the CSV and the SPSS file",
    slug: "files-export",
    async run({ page, base, shot }) {
      await openFiles(page, base);
      await menu(page, "patients", "Export CSV");
      const dialog = page.getByRole("dialog", { name: "This export may include personal information" });
      await dialog.waitFor({ timeout: 30_000 });
      await dialog.getByText("Email", { exact: true }).waitFor();
      await shot("files-export-pii");
      const [csv] = await Promise.all([page.waitForEvent("download", { timeout: 30_000 }), dialog.getByRole("button", { name: "Export anyway" }).click()]);
      expect(csv.suggestedFilename() === "patients.csv", `csv name ${csv.suggestedFilename()}`);
      const text = readFileSync(await csv.path(), "utf-8").replace(/\r\n/g, "\n");
      const lines = text.trim().split("\n");
      expect(lines.length === 31 && /patient_id/.test(lines[0]) && lines.some((l) => l.includes("person7@example.org")), `csv: ${text.slice(0, 300)}`);
      const [sav] = await Promise.all([page.waitForEvent("download", { timeout: 30_000 }), menu(page, "patients", "Download as SPSS (.sav)")]);
      expect(sav.suggestedFilename() === "patients.sav", `sav name ${sav.suggestedFilename()}`);
      const bytes = readFileSync(await sav.path());
      expect(bytes.subarray(0, 4).toString("latin1") === "$FL2", "an SPSS system file");
      await shot("files-exported");
    },
  },
];
