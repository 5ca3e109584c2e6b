// Factor Finder's model attribution on the shipped diabetes data: with no model it
// says why, and once a quick model for the outcome is saved it explains one row,
// its contributions starting from the model's average prediction.
import { expect } from "../steps.mjs";

export const seed = { project: "Clinic study", datasets: ["diabetes"] };

async function pastConsent(page, ready) {
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(ready).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await ready.waitFor({ timeout: 30_000 });
}

async function skipMeanings(page) {
  const skip = page.getByRole("dialog", { name: "What do these columns mean?" }).getByRole("button", { name: "Skip for now" });
  await skip.waitFor({ timeout: 5_000 }).catch(() => {});
  if (await skip.isVisible().catch(() => false)) await skip.click();
}

async function openAttribution(page) {
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Factor Finder" }).click({ timeout: 15_000 });
  await skipMeanings(page);
  await page.getByLabel("Outcome variable", { exact: true }).selectOption("target", { timeout: 30_000 });
  await page.locator(".ranked-table table").waitFor({ timeout: 90_000 });
  await page.getByRole("button", { name: /Advanced: what drove one row\?/ }).click();
}

export const scenarios = [
  {
    name: "attribution says a model is needed, then explains a row of a quick model",
    slug: "factors-attribution",
    async run({ page, base, shot }) {
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Clinic study/ }));
      await page.getByRole("button", { name: /^Clinic study/ }).click();
      await skipMeanings(page);
      await openAttribution(page);
      await page.getByText("This needs a model. The ranking above does not.").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Build a model for this outcome" }).click();
      await page.getByRole("heading", { name: "Predict", level: 1 }).first().waitFor({ timeout: 30_000 });
      await skipMeanings(page);
      const mark = page.getByRole("listitem").filter({ hasText: /^target is not marked as an outcome/ }).getByRole("button", { name: "Mark as outcome" });
      if (await page.getByText("Not seeing the column you want?").isVisible().catch(() => false)) {
        const more = page.getByRole("button", { name: /^Show \d+ columns$/ });
        if (await more.isVisible().catch(() => false)) await more.click();
        if (await mark.isVisible().catch(() => false)) await mark.click();
      }
      await page.getByRole("combobox", { name: "What do you want to predict?" }).selectOption("target", { timeout: 20_000 });
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByText(/ORVEN (uses|selected)/).waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: "Next", exact: true }).click();
      await page.getByRole("button", { name: "Start", exact: true }).click();
      await page.getByTestId("quick-report").waitFor({ timeout: 180_000 });
      await openAttribution(page);
      await page.getByText(/^The model: /).waitFor({ timeout: 30_000 });
      await page.getByRole("spinbutton", { name: /Row/ }).fill("3");
      await page.getByRole("button", { name: "Explain this row" }).click();
      const result = page.locator(".attribution-result");
      await result.waitFor({ timeout: 90_000 });
      const text = await result.textContent();
      expect(text.includes("for row 3") && text.includes("Starting from this model’s average prediction of"), `attribution ${text}`);
      expect((await result.locator("li[aria-label]").count()) > 0, "no inputs listed");
      await page.locator(".attribution").scrollIntoViewIfNeeded();
      await shot("factors-attribution");
    },
  },
];
