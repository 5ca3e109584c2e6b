// The files page on a project with two imported files: their cards, renaming
// one, hiding it from analysis, exporting the other (which the on-device scan
// flags for its e-mail column) as CSV and SPSS, its details with the search
// index limit, a de-identified copy, a saved copy and deleting that copy.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { BACKEND } from "../harness.mjs";
import { expect, openNav, openProject } from "../steps.mjs";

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
  await openProject(page, base, "Clinic study");
  await openNav(page, "Files");
  await page.getByTestId("dataset-card").first().waitFor({ timeout: 30_000 });
}

const card = (page, name) => page.getByTestId("dataset-card").filter({ has: page.locator(".dataset-card-name", { hasText: new RegExp(`^${name}$`) }) });

async function menu(page, name, item) {
  await card(page, name).getByRole("button", { name: "Dataset options" }).click();
  await page.getByRole("menu", { name: "Dataset actions" }).getByRole("menuitem", { name: item }).click();
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "an empty project offers the ways to bring data in, and a dataset typed in by hand becomes its first card",
    slug: "files-empty",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      await page.getByRole("button", { name: /^Clinic study/ }).click({ timeout: 30_000 });
      await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Files" }).click({ timeout: 15_000 });
      await page.getByRole("heading", { name: "No files yet" }).waitFor({ timeout: 15_000 });
      await page.getByRole("button", { name: "Upload your first file" }).waitFor();
      await shot("files-empty");
      await page.getByRole("button", { name: "Or type a dataset in by hand" }).click();
      const dialog = page.getByRole("dialog", { name: "Type a dataset in by hand" });
      await dialog.getByLabel("Dataset name").fill("Sites");
      await dialog.getByRole("textbox", { name: "Column 1 name" }).fill("site");
      await dialog.getByRole("button", { name: "Add column" }).click();
      await dialog.getByRole("textbox", { name: "Column 2 name" }).fill("beds");
      await dialog.getByRole("combobox", { name: "Column 2 type" }).selectOption({ label: "Whole number" });
      await dialog.getByLabel("site", { exact: true }).fill("North clinic");
      await dialog.getByLabel("beds", { exact: true }).fill("12");
      await shot("files-type-in");
      await dialog.getByRole("button", { name: "Create dataset" }).click();
      await card(page, "Sites").waitFor({ timeout: 60_000 });
      const sites = (await datasets(backend)).find((d) => d.display_name === "Sites");
      expect(sites && sites.row_count === 1 && sites.col_count === 2, `datasets: ${JSON.stringify(await datasets(backend))}`);
      await shot("files-typed-in");
    },
  },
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
      expect((await page.getByTestId("dataset-card").count()) === 3, "three cards expected: the typed-in one and the two imports");
      await page.getByText("Upload new file →").waitFor();
      await shot("files-cards");
      await page.getByRole("button", { name: "What are you trying to find out?" }).click();
      await page.getByRole("textbox", { name: "Project goal" }).fill("  Does weight change with age?  ");
      const saved = page.waitForResponse((r) => r.request().method() === "PATCH" && r.url().endsWith(`/projects/${projectId}`));
      await page.getByRole("textbox", { name: "Project goal" }).press("Enter");
      await page.getByRole("button", { name: "Does weight change with age?" }).waitFor({ timeout: 15_000 });
      expect((await saved).ok(), "the goal was not saved");
      const project = (await backend.api(`/projects/${projectId}`)).data;
      expect(project.goal === "Does weight change with age?", `goal: ${JSON.stringify(project.goal)}`);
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
  {
    name: "the details dialog shows the dataset and keeps a custom index limit inside the hardware cap",
    slug: "files-details",
    async run({ page, base, backend, shot }) {
      await openFiles(page, base);
      await menu(page, "patients", "View details");
      const dialog = page.getByRole("dialog", { name: "patients" });
      await dialog.getByText("Structure (4)").waitFor({ timeout: 15_000 });
      await dialog.getByText("Search Index Coverage").waitFor();
      await dialog.getByRole("radio", { name: "Custom for this dataset" }).check();
      await dialog.getByRole("spinbutton", { name: "Rows to index" }).fill("99999999");
      await dialog.getByRole("button", { name: "Save" }).click();
      await dialog.getByText("Saved", { exact: true }).waitFor({ timeout: 15_000 });
      const limit = (await backend.api("/settings/embed-row-limit/patients")).data;
      expect(limit.override === limit.hardware_cap && limit.override < 99999999, `limit: ${JSON.stringify(limit)}`);
      expect((await dialog.getByRole("spinbutton", { name: "Rows to index" }).inputValue()) === String(limit.hardware_cap), "the field shows the clamped value");
      await shot("files-details");
      await dialog.getByRole("button", { name: "Close" }).click();
    },
  },
  {
    name: "a de-identified copy is written with its manifest and leaves no e-mail address behind",
    slug: "files-deidentify",
    async run({ page, base, backend, shot }) {
      await openFiles(page, base);
      await menu(page, "patients", "Generate de-identified copy…");
      const dialog = page.getByRole("dialog", { name: "Generate a de-identified copy" });
      await dialog.getByText("Every column, and what happens to it").waitFor({ timeout: 30_000 });
      await shot("files-deidentify");
      await dialog.getByRole("button", { name: "Generate copy and manifest" }).click();
      // Toasts let long words break after "/", "_" and "." with zero-width spaces.
      const toast = page.locator(".toast-message", { hasText: "De-identified copy saved to" });
      await toast.waitFor({ timeout: 30_000 });
      const path = (await toast.textContent()).replace(/\u200b/g, "").match(/saved to: (.+?\.csv)\./)[1];
      expect(existsSync(path), `no file at ${path}`);
      const text = readFileSync(path, "utf-8");
      expect(!/@example\.org/.test(text), "an e-mail address survived");
      const original = (await datasets(backend)).find((d) => d.display_name === "patients");
      expect(original.row_count === 30 && original.col_count === 4, "the dataset is unchanged");
      await shot("files-deidentified");
    },
  },
  {
    name: "a dataset is saved as a new one and the copy is deleted after typing its name",
    slug: "files-fork-delete",
    async run({ page, base, backend, shot }) {
      await openFiles(page, base);
      await menu(page, "patients", "Save as a new dataset…");
      const prompt = page.getByRole("dialog", { name: "Save as a new dataset" });
      await prompt.getByRole("button", { name: "Save copy" }).click();
      await card(page, "patients \\(copy\\)").getByText("from patients").waitFor({ timeout: 30_000 });
      await shot("files-forked");
      await menu(page, "patients \\(copy\\)", "Delete");
      const confirm = page.getByRole("dialog", { name: "Delete dataset?" });
      await confirm.getByPlaceholder("patients (copy)").fill("patients (copy)");
      await confirm.getByRole("button", { name: "Delete permanently" }).click();
      await card(page, "patients \\(copy\\)").waitFor({ state: "detached", timeout: 15_000 });
      const names = (await datasets(backend)).map((d) => d.display_name);
      expect(!names.includes("patients (copy)") && names.includes("patients"), `datasets: ${names}`);
      await shot("files-after-delete");
    },
  },
  {
    name: "materials for a reviewer are gathered into a folder without the raw rows",
    slug: "files-materials",
    async run({ page, base, shot }) {
      await openFiles(page, base);
      await menu(page, "patients", "Prepare materials for a reviewer…");
      const dialog = page.getByRole("dialog", { name: "Prepare materials for a reviewer" });
      await dialog.getByRole("checkbox").first().waitFor({ timeout: 30_000 });
      await shot("files-materials");
      await dialog.getByRole("button", { name: "Prepare materials" }).click();
      const saved = dialog.getByText(/^Saved to: /);
      await saved.waitFor({ timeout: 60_000 });
      const folder = (await saved.textContent()).replace(/^Saved to: /, "");
      expect(existsSync(folder), `no folder at ${folder}`);
      await shot("files-materials-done");
    },
  },
  {
    name: "a watched folder is named with what it could not read, and watching stops from the page",
    slug: "files-watch",
    async run({ page, base, backend, shot }) {
      // The folder is chosen with the shell's picker, which a browser lacks; the
      // watch starts through the same request the page sends after the pick.
      const folder = mkdtempSync(join(tmpdir(), "orven-watch-"));
      try {
        writeFileSync(join(folder, "protocol.pdf"), "not data");
        await backend.api(`/projects/${backend.seeded.project.id}/watch-folder`, { method: "POST", body: { folder_path: folder } });
        await openFiles(page, base);
        await page.getByText(`Watching folder: ${basename(folder)}`).waitFor({ timeout: 15_000 });
        await page.getByText(/^1 file here is not a format ORVEN can read \(.*pdf\)\. Import them another way if you need them\.$/).waitFor();
        await shot("files-watching");
        await page.getByRole("button", { name: "Stop watching this folder" }).click();
        await page.getByRole("button", { name: "Watch a folder for new files" }).waitFor({ timeout: 15_000 });
        const state = (await backend.api(`/projects/${backend.seeded.project.id}/watch-folder`)).data;
        expect(!state.watch_folder, `still watching: ${JSON.stringify(state)}`);
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
  },
];
