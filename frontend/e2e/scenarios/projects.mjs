// The projects page against the real backend: create, rename, pin, duplicate,
// export, archive and delete, then the history of a project with an import.
import { waitFor } from "../harness.mjs";
import { expect, pastConsent } from "../steps.mjs";

export const seed = { project: "Field survey", goal: "Which households moved", datasets: ["longley"] };

async function projectMenu(page, name) {
  const card = page.locator("li.project-card").filter({ has: page.getByText(name, { exact: true }) });
  await card.getByRole("button", { name: "Project menu" }).click();
  return page.getByRole("menu", { name: "Project actions" });
}

async function toast(page, pattern) {
  // Toasts let long words break after "-", "_" and "."; read them without those breaks.
  const texts = () => page.$$eval(".toast-message", (els) => els.map((el) => el.textContent.replace(/\u200b/g, "")));
  const shown = await page
    .waitForFunction(
      ([source, flags]) => [...document.querySelectorAll(".toast-message")].some((el) => new RegExp(source, flags).test(el.textContent.replace(/\u200b/g, ""))),
      [pattern.source, pattern.flags],
      { timeout: 30_000 },
    )
    .then(
      () => true,
      () => false,
    );
  if (!shown) throw new Error(`no toast like ${pattern}; saw ${JSON.stringify(await texts())}`);
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "projects are created, renamed, pinned, duplicated, exported, archived and deleted",
    slug: "projects-actions",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Field survey/ }));
      await page.getByText("1 dataset ·").waitFor();
      await page.getByRole("button", { name: "Resume Field survey" }).waitFor();
      await shot("projects-start");

      // Create: the form opens in the first card and the new project opens on its files.
      await page.getByRole("button", { name: "New project" }).click();
      await page.getByLabel("Project name").fill("Clinic visits");
      await page.getByLabel("Project goal").fill("Why do visits drop in winter?");
      await shot("projects-create-form");
      await page.getByRole("button", { name: "Create project" }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      expect(page.url().endsWith("/files"), `a new project opened on ${page.url()}`);
      const created = (await backend.api("/projects")).data.find((p) => p.name === "Clinic visits");
      expect(created && created.goal === "Why do visits drop in winter?", "the new project and its goal are stored");

      await page.goto(`${base}/`);
      await page.getByRole("button", { name: /^Clinic visits/ }).waitFor({ timeout: 30_000 });

      // Rename in place.
      await (await projectMenu(page, "Field survey")).getByRole("menuitem", { name: "Rename" }).click();
      const field = page.getByRole("textbox", { name: "Project name" });
      await field.fill("Field survey – 2024");
      await field.press("Enter");
      await page.getByText("Field survey – 2024", { exact: true }).waitFor();
      const names = async () => (await backend.api("/projects")).data.map((p) => p.name);
      await waitFor(async () => (await names()).includes("Field survey – 2024"), 15_000, "the rename to be saved").catch(() => {});
      const renamed = await names();
      expect(renamed.includes("Field survey – 2024"), `names after the rename: ${renamed}`);
      await shot("projects-renamed");

      // Pin: the pinned project goes first and wears a star.
      await (await projectMenu(page, "Clinic visits")).getByRole("menuitem", { name: "Pin to top" }).click();
      const first = page.locator("li.project-card:not(.new-project-card) .project-card-name").first();
      expect((await first.textContent()) === "Clinic visits", "the pinned project is first");
      await page.getByLabel("Pinned").waitFor();
      await shot("projects-pinned");

      // Duplicate: a job, followed by its toast, and the copy in the list.
      await (await projectMenu(page, "Field survey – 2024")).getByRole("menuitem", { name: "Duplicate" }).click();
      await toast(page, /^Duplicated "Field survey – 2024"\.$/);
      await shot("projects-duplicated");
      const afterCopy = (await backend.api("/projects")).data;
      expect(afterCopy.length === 3, `projects after the copy: ${afterCopy.map((p) => p.name)}`);
      const copy = afterCopy.find((p) => p.name !== "Field survey – 2024" && p.name !== "Clinic visits");
      await page.getByText(copy.name, { exact: true }).waitFor({ timeout: 15_000 });
      expect(copy.dataset_count === 1, `the copy holds ${copy.dataset_count} datasets`);

      // Export: a job that writes a file and says where.
      const exportMenu = await projectMenu(page, "Field survey – 2024");
      await shot("projects-export-menu");
      await exportMenu.getByRole("menuitem", { name: "Export…" }).click();
      await toast(page, /^Exported to .+\.orven\.$/);
      await shot("projects-exported");

      // Archive: the project moves to the archived list.
      await (await projectMenu(page, copy.name)).getByRole("menuitem", { name: "Archive" }).click();
      await page.getByRole("button", { name: "▸ Archived (1)" }).click();
      await page.getByRole("button", { name: "▾ Archived (1)" }).waitFor();
      await shot("projects-archived");
      expect((await backend.api("/projects")).data.find((p) => p.id === copy.id).archived === true, "the copy is archived");

      // Delete: the typed name, with a plain hyphen for the en dash.
      await (await projectMenu(page, copy.name)).getByRole("menuitem", { name: "Delete" }).click();
      const dialog = page.getByRole("dialog", { name: "Delete project?" });
      await dialog.getByRole("textbox").fill(copy.name.replace(/–/g, "-").toUpperCase());
      await shot("projects-delete-dialog");
      await dialog.getByRole("button", { name: "Delete permanently" }).click();
      await page.getByText(copy.name, { exact: true }).waitFor({ state: "detached", timeout: 15_000 });
      await waitFor(async () => !(await names()).includes(copy.name), 15_000, "the deletion").catch(() => {});
      const left = (await names()).sort();
      expect(JSON.stringify(left) === JSON.stringify(["Clinic visits", "Field survey – 2024"]), `projects left: ${left}`);
      await shot("projects-deleted");
    },
  },
  {
    name: "a project's history tells of its import",
    slug: "project-history",
    async run({ page, base, shot }) {
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Field survey/ }));
      await page.getByRole("button", { name: /^Field survey/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      // longley's short column names (GNP, UNEMP, …) bring the question of what they mean.
      await page.getByRole("dialog", { name: "What do these columns mean?" }).getByRole("button", { name: "Skip for now" }).click({ timeout: 15_000 });
      await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "History" }).click();
      const main = page.getByRole("main");
      // The frame names each page in a heading for screen readers, before the page's own.
      await main.getByRole("heading", { name: "History", level: 1 }).last().waitFor({ timeout: 15_000 });
      await main.getByText(/^Imported longley: 16 rows, 7 columns\.$/).waitFor({ timeout: 15_000 });
      await main.getByText("Project Field survey created.").waitFor();
      await main.getByText("Project renamed from Field survey to Field survey – 2024.").waitFor();
      await shot("project-history");
      await main.getByRole("button", { name: /Imported longley/ }).click();
      await page.waitForURL(/\/files$/);
    },
  },
  {
    name: "the welcome page starts a project named after the chosen file and hands the file to its upload page",
    slug: "welcome",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/welcome`);
      await page.getByText("Explore a demo dataset").waitFor({ timeout: 30_000 });
      await shot("welcome");
      const chooser = page.waitForEvent("filechooser");
      await page.getByRole("button", { name: "Upload your own data" }).click();
      await (await chooser).setFiles({ name: "2023_sales-report final.csv", mimeType: "text/csv", buffer: Buffer.from("region,total\nNorth,10\nSouth,12\n") });
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      const names = (await backend.api("/projects")).data.map((p) => p.name);
      expect(names.includes("2023 sales report final"), `projects: ${names}`);
      expect(new URL(page.url()).pathname === "/", `landed on ${page.url()}`);
      // The chosen file reaches the new project's upload page, which opens it in its wizard.
      const wizard = page.getByRole("dialog", { name: /Upload dataset/ });
      await wizard.getByRole("cell", { name: "North" }).waitFor({ timeout: 30_000 });
      await shot("welcome-handed-over");
    },
  },
];
