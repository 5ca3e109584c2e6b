// Scales and applied tools against the real backend: reliability finds the reversed
// item, reverses it and reverse-codes it into a new column; a correlation matrix; the
// analysis log adjusts p-values; disaggregation withholds a small group.
import { expect } from "../steps.mjs";

export const seed = { project: "Scale study", datasets: ["data/scale_items.csv"] };

async function openStats(page, base) {
  // The short item names bring the column-meaning prompt; it is not what this tests.
  const clarify = page.getByRole("dialog", { name: "What do these columns mean?" });
  await page.addLocatorHandler(clarify, async () => {
    await clarify.getByRole("button", { name: "Skip for now" }).click();
  });
  await page.goto(`${base}/`);
  const ready = page.getByRole("button", { name: /^Scale study/ });
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(ready).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await ready.click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Statistics" }).click({ timeout: 15_000 });
  await page.getByRole("table", { name: /^Variable statistics table/ }).waitFor({ timeout: 60_000 });
}

export const scenarios = [
  {
    name: "reliability finds the reversed item, reverses it, and reverse-codes it as a new column",
    slug: "stats-reliability",
    async run({ page, base, shot }) {
      await openStats(page, base);
      await page.getByRole("tab", { name: "Statistical Tests" }).click();
      await page.getByLabel("Test", { exact: true }).selectOption("reliability");
      const items = page.locator("fieldset.stats-items");
      await items.waitFor({ timeout: 20_000 });
      await items.getByLabel("id", { exact: true }).uncheck();
      await page.getByRole("button", { name: "Compute reliability" }).click();
      const result = page.getByRole("region", { name: "scale reliability result" });
      await result.waitFor({ timeout: 30_000 });
      await result.getByText(/^1 item\(s\) has a negative agreement with the rest: q5\./).waitFor();
      await shot("stats-reliability-offer");
      await result.getByLabel("Scale minimum (optional)").fill("1");
      await result.getByLabel("Scale maximum (optional)").fill("5");
      await result.getByRole("button", { name: "Reverse-code selected items" }).click();
      await page.getByText(/^Added q5_rev\./).waitFor({ timeout: 30_000 });
      await result.getByRole("button", { name: /^Reverse these 1 item\(s\) and recompute/ }).click();
      await page.getByText(/^Alpha with these items reversed = /).waitFor({ timeout: 30_000 });
      await shot("stats-reliability-reversed");
      await page.getByRole("button", { name: "Score this scale" }).click();
      await page.getByLabel("Scale minimum", { exact: true }).fill("1");
      await page.getByLabel("Scale maximum", { exact: true }).fill("5");
      await page.getByRole("button", { name: "Build", exact: true }).click();
      await page.getByText(/^Built 'scale_score' from 5 items\. Cronbach's alpha for the new scale: /).waitFor({ timeout: 30_000 });
      await shot("stats-scale-score");
    },
  },
  {
    name: "a correlation matrix, then the analysis log adjusts two runs",
    slug: "stats-correlation-log",
    async run({ page, base, shot }) {
      await openStats(page, base);
      await page.getByRole("tab", { name: "Statistical Tests" }).click();
      await page.getByLabel("Test", { exact: true }).selectOption("icc");
      await page.getByRole("button", { name: "Compute ICC" }).click();
      await page.getByRole("region", { name: "ICC result" }).waitFor({ timeout: 30_000 });
      await page.getByLabel("Test", { exact: true }).selectOption("correlation");
      await page.getByRole("button", { name: "Compute correlation matrix" }).click();
      const result = page.getByRole("region", { name: "correlation result" });
      await result.waitFor({ timeout: 30_000 });
      await result.getByText("p values are adjusted for the number of pairs tested (Benjamini-Hochberg).").waitFor();
      await shot("stats-correlation");
      await page.getByLabel("Test", { exact: true }).selectOption("icc");
      await page.getByRole("button", { name: "Compute ICC" }).click();
      await page.getByRole("region", { name: "ICC result" }).waitFor({ timeout: 30_000 });
      await page.getByRole("tab", { name: "Analysis log" }).click();
      await page.getByText(/tests logged for this dataset$/).waitFor({ timeout: 20_000 });
      const boxes = page.getByRole("checkbox", { name: "Include in p-value adjustment" });
      const n = await boxes.count();
      expect(n >= 3, `logged runs ${n}`);
      await boxes.nth(0).check();
      await boxes.nth(2).check();
      await page.getByRole("button", { name: "Adjust p-values" }).click();
      await page.getByText(/adjusted p .* \(Holm\)/).first().waitFor({ timeout: 20_000 });
      await shot("stats-log-adjusted");
    },
  },
  {
    name: "disaggregation withholds the small group under the agreement's threshold",
    slug: "stats-disaggregate",
    async run({ page, base, backend, shot }) {
      const listed = (await backend.api(`/projects/${backend.seeded.project.id}/datasets`)).data;
      for (const d of listed) await backend.api(`/agreements/${d.id}`, { method: "PUT", body: { require_aggregation: true, small_cell_threshold: 10 } });
      await openStats(page, base);
      await page.getByRole("tab", { name: "Disaggregate" }).click();
      await page.getByLabel("Outcome variable").selectOption("q1");
      await page.locator("section.disaggregate label.stats-item", { hasText: /^\s*group$/ }).getByRole("checkbox").check();
      await page.getByRole("button", { name: "Run disaggregation" }).click();
      await page.getByText(/^Small-cell suppression is on for this dataset \(threshold 10\)\. 1 cell\(s\) suppressed\./).waitFor({ timeout: 30_000 });
      const island = await page.locator("table.stats-table tr", { hasText: "island" }).locator("td").allTextContents();
      expect(island[2] === "Suppressed", `island row ${island.join(" | ")}`);
      await shot("stats-disaggregate");
    },
  },
];
