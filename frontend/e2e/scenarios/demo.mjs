// A returning user starts a demo from its card: the demo's project is made, its
// CSV imported through the ordinary upload, its results handed to the backend,
// and the page lands in Chat with the demo's dataset. Choosing the card again
// only opens what is there.
import { expect, pastConsent } from "../steps.mjs";

export const seed = { project: "Field survey", datasets: ["longley"] };

const TITLE = "EEG Eye State";

async function demoProject(backend) {
  return (await backend.api("/projects")).data.find((p) => p.name === `Demo: ${TITLE}`);
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "a demo card imports its data, seeds its insights and opens Chat on its dataset",
    slug: "demo-seed",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Field survey/ }));
      await page.getByRole("button", { name: "Try a demo dataset" }).click();
      const card = page.locator(".demo-card").filter({ has: page.getByRole("heading", { name: TITLE }) });
      await card.waitFor();
      const credit = await card.locator(".demo-card-credit").textContent();
      expect(credit.startsWith("Data: Synthetic rows made by ORVEN's demo generator"), `credit reads ${credit}`);
      expect(credit.endsWith("Licence: CC0 1.0"), `credit reads ${credit}`);
      await shot("demo-cards");

      await card.click();
      await card.getByText("Setting up this demo. This can take a minute.").waitFor({ timeout: 10_000 }).catch(() => {
        // A fast import may finish before the busy line is painted; the outcome below is what counts.
      });
      await shot("demo-busy");
      await page.waitForURL(/\/chat$/, { timeout: 120_000 });
      await page.getByText("Demo ready: explore Chat, Factors, or Patterns.").waitFor({ timeout: 15_000 });
      await shot("demo-chat");

      const project = await demoProject(backend);
      expect(project, "no demo project was made");
      const stored = await page.evaluate((id) => localStorage.getItem(`orven-active-datasets-${id}`), project.id);
      expect(stored === JSON.stringify([TITLE]), `the chat datasets are ${stored}`);
      const datasets = (await backend.api(`/projects/${project.id}/datasets`)).data;
      expect(datasets.length === 1 && datasets[0].display_name === TITLE, `datasets ${JSON.stringify(datasets)}`);
      // The backend picks the size this computer suits; the catalogue says how many rows each size has.
      const level = (await backend.api("/demo/level")).data.level;
      const rows = { small: 700, large: 12000 }[level];
      expect(datasets[0].row_count === rows, `the ${level} demo has ${datasets[0].row_count} rows, not ${rows}`);
      const insights = (await backend.api(`/insights?dataset_name=${encodeURIComponent(TITLE)}`)).data.insights.filter((i) => i.kind === "demo");
      expect(insights.length === 4, `${insights.length} insights`);
      expect(insights.every((i) => i.effect_measure === "r" && typeof i.effect === "number"), JSON.stringify(insights));
    },
  },
  {
    name: "choosing the same demo again opens it without a second import",
    slug: "demo-again",
    async run({ page, base, backend, shot }) {
      const before = await demoProject(backend);
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Field survey/ }));
      await page.getByRole("button", { name: "Try a demo dataset" }).click();
      await page.locator(".demo-card").filter({ has: page.getByRole("heading", { name: TITLE }) }).click();
      await page.getByText(`Opening your ${TITLE} demo.`).waitFor({ timeout: 30_000 });
      await page.waitForURL(/\/chat$/, { timeout: 30_000 });
      await shot("demo-again");
      const after = await demoProject(backend);
      expect(after.id === before.id, "a second demo project was made");
      const datasets = (await backend.api(`/projects/${after.id}/datasets`)).data;
      expect(datasets.length === 1, `${datasets.length} datasets after choosing the demo again`);
      const insights = (await backend.api(`/insights?dataset_name=${encodeURIComponent(TITLE)}`)).data.insights.filter((i) => i.kind === "demo");
      expect(insights.length === 4, `${insights.length} insights after choosing the demo again`);
    },
  },
  {
    name: "the welcome page offers the same demo cards",
    slug: "demo-welcome",
    async run({ page, base, shot }) {
      await page.goto(`${base}/welcome`);
      await page.getByRole("heading", { name: "Explore a demo dataset" }).waitFor({ timeout: 30_000 });
      const titles = await page.locator(".welcome-demos .demo-card h3").allTextContents();
      expect(titles.length === 5 && titles.includes(TITLE), `welcome cards ${JSON.stringify(titles)}`);
      await shot("demo-welcome");
    },
  },
];
