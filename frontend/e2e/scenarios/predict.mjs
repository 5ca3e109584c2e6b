// The Predict page on the shipped diabetes data: a quick look trains from the page
// and reports an honest held-out score; a small Deep Analysis runs to its report, and
// both models show under My models.
import { chooseTargetOutcome, openPredict } from "../predictSteps.mjs";
import { expect, openNav, openProject } from "../steps.mjs";

export const seed = { project: "Clinic study", datasets: ["diabetes"] };
export const idleOnly = true;

export const scenarios = [
  {
    name: "a quick look trains from the page and reports its held-out score",
    slug: "predict-quick",
    async run({ page, base, shot }) {
      await openPredict(page, base);
      await chooseTargetOutcome(page);
      await page.getByText(/ORVEN (uses|selected)/).waitFor({ timeout: 60_000 });
      await shot("predict-configure");
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByRole("button", { name: "Start", exact: true }).click();
      const report = page.getByTestId("quick-report");
      await report.waitFor({ timeout: 180_000 });
      const quality = await page.getByTestId("quality-line").textContent();
      expect(/Held-out Variation explained 0\.\d\d/.test(quality), `quality line ${quality}`);
      await shot("predict-quick-report");
    },
  },
  {
    name: "a small Deep Analysis runs to its report and shows in My models",
    slug: "predict-deep",
    async run({ page, base, shot }) {
      await openPredict(page, base);
      // the Train tab opens on the quick model's report or on the choice of outcome
      const again = page.getByRole("button", { name: /Predict something else/ });
      await again.or(page.getByRole("combobox", { name: "What do you want to predict?" })).first().waitFor({ timeout: 30_000 });
      if (await again.isVisible()) await again.click();
      await chooseTargetOutcome(page);
      await page.getByRole("radio", { name: /Coffee break/ }).check();
      // a small search: five trials instead of the preset's thirty, each cross-checked
      // over two folds instead of five (the fewest either setting takes)
      await page.getByText("Advanced search settings").click();
      await page.getByRole("spinbutton", { name: "Tuning trials / family" }).fill("5");
      await page.getByRole("spinbutton", { name: "Cross-validation folds" }).fill("2");
      await page.getByText("Customised for this run: your saved default is unchanged.").waitFor();
      await page.getByRole("button", { name: "Next", exact: true }).click({ timeout: 60_000 });
      // a deep tier offers only the report
      await page.getByRole("radio", { name: /Try what-if values/ }).isDisabled().then((off) => expect(off, "what-if is offered for a deep tier"));
      await page.getByRole("button", { name: "Start", exact: true }).click();
      await page.getByTestId("deep-progress").waitFor({ timeout: 60_000 });
      await shot("predict-deep-running");
      // the page is closed and opened again: the search went on in the backend and the
      // Train tab finds it again (its survival of a backend restart is the backend tests')
      await openProject(page, base, "Clinic study", { resume: true });
      await openNav(page, "Predict");
      await page.getByTestId("deep-progress").or(page.getByTestId("deep-report")).first().waitFor({ timeout: 60_000 });
      await shot("predict-deep-after-reload");
      await page.getByTestId("deep-report").waitFor({ timeout: 600_000 });
      const headline = await page.getByText(/^An R² of /).textContent();
      expect(/explains about \d+% of the variation in target/.test(headline), `headline ${headline}`);
      await shot("predict-deep-report");
      await page.getByRole("tab", { name: "My models" }).click();
      await page.getByTestId("saved-model").waitFor({ timeout: 30_000 });
      const searches = await page.getByText(/^Past searches \(\d+\)/).textContent();
      expect(searches.includes("(1)"), `past searches ${searches}`);
      // the quick model and the champion predict the same outcome: the note compares them
      await page.getByTestId("champion-note").waitFor({ timeout: 30_000 });
      await shot("predict-my-models");
      // a re-fit started from the past search is watched on the Train tab
      await page.getByRole("button", { name: "View →" }).first().click();
      await page.getByRole("button", { name: /Re-fit on current data/ }).click();
      await page.locator('#predict-tab-predict[aria-selected="true"]').waitFor({ timeout: 60_000 });
      await page.getByTestId("deep-progress").or(page.getByTestId("deep-report")).first().waitFor({ timeout: 60_000 });
      await shot("predict-refit-watched");
    },
  },
];
