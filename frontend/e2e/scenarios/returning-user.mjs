// A returning user's data folder, seeded before the backend starts: the Terms
// accepted, the first run done, one project with two data sets from files.
import { expect } from "../steps.mjs";

export const seed = { project: "Field survey", datasets: ["longley", "iris"] };
export const idleOnly = true;

export const scenarios = [
  {
    name: "a returning user opens a project that holds data sets",
    slug: "returning-user",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      const project = page.getByRole("button", { name: /^Field survey/ });
      await project.waitFor({ timeout: 30_000 });
      await page.getByText("2 datasets").waitFor();
      await shot("returning-projects");
      await project.click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await page.getByText("2 files").waitFor();
      // The project opens on a page of its own, loaded on demand.
      await page.getByText("Loading…", { exact: true }).waitFor({ state: "hidden", timeout: 15_000 });
      await shot("returning-project");
      const listed = await backend.api(`/projects/${backend.seeded.project.id}/datasets`);
      const names = listed.data.map((d) => `${d.display_name}:${d.row_count}`).join(",");
      expect(names === "longley:16,iris:150", `the project holds ${names}`);
    },
  },
];
