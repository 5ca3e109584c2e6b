// Scales and applied tools against the real backend: reliability finds the reversed
// item, reverses it and reverse-codes it into a new column; a correlation matrix; the
// analysis log adjusts p-values; disaggregation withholds a small group.
import { expect, openStatistics, skipMeanings } from "../steps.mjs";

export const seed = { project: "Scale study", datasets: ["data/scale_items.csv"] };
export const idleOnly = true;

async function openStats(page, base) {
  // The short item names bring the column-meaning prompt; it is not what this tests.
  await skipMeanings(page);
  await openStatistics(page, base, "Scale study");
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
      await result.getByText(/^1 item\(s\) has a negative agreement with the rest: q5 \(item-rest correlation -0\.\d\d\)\./).waitFor();
      await shot("stats-reliability-offer");
      await result.getByRole("heading", { name: "What alpha assumes" }).waitFor();
      const code = result.locator("fieldset", { hasText: "Reverse-code selected items" });
      await code.getByLabel("Scale minimum", { exact: true }).fill("1");
      await code.getByLabel("Scale maximum", { exact: true }).fill("5");
      await code.getByRole("button", { name: "Reverse-code selected items" }).click();
      await page.getByText(/^Added q5_rev\./).waitFor({ timeout: 30_000 });
      // The new column joins the item list without reopening the page.
      await items.getByLabel("q5_rev", { exact: true }).waitFor({ timeout: 30_000 });
      await result.getByLabel("Scale minimum (optional)").fill("1");
      await result.getByLabel("Scale maximum (optional)").fill("5");
      await result.getByRole("button", { name: /^Reverse these 1 item\(s\) and recompute/ }).click();
      await page.getByText(/^Alpha with these items reversed = /).waitFor({ timeout: 30_000 });
      await result.getByText("Rule: Reversed as minimum + maximum - answer. Ranges used, q5: 1 to 5 (the range you stated).").waitFor();
      await shot("stats-reliability-reversed");
      await page.getByRole("button", { name: "Score this scale" }).click();
      await page.getByLabel("Scale minimum", { exact: true }).fill("1");
      await page.getByLabel("Scale maximum", { exact: true }).fill("5");
      await page.getByLabel("New variable name").fill("scale_score");
      await page.getByRole("button", { name: "Build scale score" }).click();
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
      const icc = page.getByRole("region", { name: "ICC result" });
      await icc.waitFor({ timeout: 30_000 });
      await icc.getByText(/^Bland-Altman plot of \d+ pairs\. Mean bias /).waitFor();
      await icc.locator("canvas").waitFor({ timeout: 20_000 });
      await icc.scrollIntoViewIfNeeded();
      await shot("stats-icc-bland-altman");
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
    name: "a correlation table added to Results leaves as a Word file",
    slug: "stats-results-docx",
    async run({ page, base, shot }) {
      await openStats(page, base);
      await page.getByRole("tab", { name: "Statistical Tests" }).click();
      await page.getByLabel("Test", { exact: true }).selectOption("correlation");
      await page.getByRole("button", { name: "Compute correlation matrix" }).click();
      const result = page.getByRole("region", { name: "correlation result" });
      await result.waitFor({ timeout: 30_000 });
      await result.getByRole("button", { name: "Add to Results" }).click();
      await page.getByRole("tab", { name: "Results" }).click();
      await page.getByLabel("Export format").selectOption("docx");
      const download = page.waitForEvent("download", { timeout: 30_000 });
      await page.getByRole("button", { name: "Export", exact: true }).click();
      const file = await download;
      const bytes = Buffer.concat(await (await file.createReadStream()).toArray());
      expect(file.suggestedFilename().endsWith(".docx"), `file ${file.suggestedFilename()}`);
      expect(bytes.subarray(0, 2).toString("latin1") === "PK", "not a Word (zip) file");
      expect(bytes.includes(Buffer.from("word/document.xml")), "no document part");
      await shot("stats-results-docx");
    },
  },
  {
    name: "the attrition check fills its counts from the data and the participant flow builds its ladder",
    slug: "stats-attrition-flow",
    async run({ page, base, shot }) {
      await openStats(page, base);
      await page.getByRole("tab", { name: "Statistical Tests" }).click();
      await page.getByLabel("Test", { exact: true }).selectOption("wwc_check");
      const fill = page.locator("fieldset", { hasText: "Fill the counts from the data" });
      await fill.getByLabel("Group variable").selectOption("group");
      await fill.getByLabel("Outcome variable (for counts)").selectOption("q1");
      await fill.getByLabel("Treatment group").selectOption("east");
      await fill.getByLabel("Comparison group").selectOption("north");
      const baseline = page.locator("fieldset", { hasText: "Optional. Pick a pre-test measure" });
      await baseline.getByLabel("Pre-test measure").selectOption("q2");
      await baseline.getByLabel("Group variable (baseline)").selectOption("group");
      await baseline.getByLabel("Treatment group").selectOption("east");
      await baseline.getByLabel("Comparison group").selectOption("north");
      await page.getByRole("button", { name: "Check attrition" }).click();
      const result = page.getByRole("region", { name: "attrition check result" });
      await result.waitFor({ timeout: 30_000 });
      await result.getByText(/^east vs north: overall attrition = [\d.]+%, differential = [\d.]+ percentage points\./).waitFor();
      await result.getByText(/^Baseline equivalence: Hedges' g = /).waitFor();
      await result.getByText(/^(Low|High) attrition under /).waitFor();
      await result.getByText(/^Liberal \(optimistic\) boundary: (low|high) attrition /).waitFor();
      await result.getByText(/^Read at the \d+% row of overall attrition\. Source: What Works Clearinghouse/).waitFor();
      await result.scrollIntoViewIfNeeded();
      await shot("stats-attrition");
      await page.getByLabel("Test", { exact: true }).selectOption("participant_flow");
      await page.getByRole("button", { name: "Build participant-flow record" }).click();
      await page.getByRole("region", { name: "participant flow result" }).getByText(/ eligible, 0 excluded across 0 step\(s\), /).waitFor({ timeout: 30_000 });
      await shot("stats-participant-flow");
    },
  },
  {
    name: "the QI screen waits for all eight answers, then the SQUIRE scaffold attaches it and saves the page",
    slug: "stats-qi-squire",
    async run({ page, base, shot }) {
      await openStats(page, base);
      await page.getByRole("tab", { name: "Statistical Tests" }).click();
      await page.getByLabel("Test", { exact: true }).selectOption("qi_screen");
      const button = page.getByRole("button", { name: "Screen this project" });
      const questions = page.locator(".stats-questions select");
      const n = await questions.count();
      expect(n === 8, `questions ${n}`);
      for (let i = 0; i < n; i += 1) {
        expect(await button.isDisabled(), `screen enabled after ${i} answers`);
        await questions.nth(i).selectOption(i === 3 ? "yes" : i === 7 ? "no" : "yes");
      }
      await button.click();
      const result = page.getByRole("region", { name: "QI screen result" });
      await result.getByText(/^→ leans research: Methods include a control group/).waitFor({ timeout: 30_000 });
      await result.getByText(/^→ leans quality improvement: Risk is minimal/).waitFor();
      await page.getByRole("note").getByText(/not a determination/).waitFor();
      await result.scrollIntoViewIfNeeded();
      await shot("stats-qi-screen");
      await page.getByLabel("Test", { exact: true }).selectOption("squire_export");
      await page.getByText("Attach my run chart result (none run yet for this dataset)").waitFor({ timeout: 20_000 });
      expect(await page.getByLabel("Attach my QI-versus-research screen result").isChecked(), "screen not attached");
      const download = page.waitForEvent("download", { timeout: 30_000 });
      await page.getByRole("button", { name: "Generate SQUIRE 2.0 scaffold" }).click();
      const file = await download;
      const html = await (await file.createReadStream()).toArray().then((parts) => Buffer.concat(parts).toString("utf8"));
      expect(/_squire_scaffold\.html$/.test(file.suggestedFilename()), `file ${file.suggestedFilename()}`);
      expect(html.includes('<section id="item-12">') && html.includes("QI-versus-research screen"), "ethics section not filled");
      await page.getByText(/^Downloaded .*_squire_scaffold\.html to your Downloads folder\.$/).waitFor({ timeout: 20_000 });
      await shot("stats-squire");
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
