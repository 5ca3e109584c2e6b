// The Statistics page on a small trial dataset: the Summary grid's figures
// against a computation of this file's own, a distribution chart and a frequency
// table, a split by arm with a comparison, Table 1, and a kept table reaching
// the Results document and a new dashboard.
import { readFileSync } from "node:fs";
import { expect, pastConsent } from "../steps.mjs";

const DATA = new URL("../data/trial_visits.csv", import.meta.url);
export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };

function column(name) {
  const [head, ...lines] = readFileSync(DATA, "utf8").trim().split("\n");
  const i = head.split(",").indexOf(name);
  return lines.map((l) => l.split(",")[i]);
}

function meanSd(values) {
  const xs = values.map(Number);
  const m = xs.reduce((a, b) => a + b, 0) / xs.length;
  const sd = Math.sqrt(xs.reduce((a, b) => a + (b - m) ** 2, 0) / (xs.length - 1));
  return [m, sd];
}

// The grid shows four significant digits.
const sig4 = (x) => String(Number(x.toPrecision(4)));

async function openStatistics(page, base) {
  await page.goto(`${base}/`);
  await pastConsent(page, page.getByRole("button", { name: /^Trial study/ }));
  await page.getByRole("button", { name: /^Trial study/ }).click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Statistics" }).click({ timeout: 15_000 });
  await page.getByRole("table", { name: /^Variable statistics table/ }).waitFor({ timeout: 60_000 });
}

const gridRow = (page, name) => page.getByRole("table", { name: /^Variable statistics table/ }).locator("tbody tr").filter({ has: page.locator(".variable-name", { hasText: new RegExp(`^${name}$`) }) });

export const scenarios = [
  {
    name: "Statistics opens on a summary that matches the file, with drill-downs, a split with comparison and Table 1",
    slug: "describe-summary",
    async run({ page, base, backend, shot }) {
      await openStatistics(page, base);
      const count = await page.locator(".count-text").textContent();
      expect(count.startsWith("60 rows · 6 variables"), `count text ${count}`);
      const [m, sd] = meanSd(column("score"));
      const cells = await gridRow(page, "score").locator("td").allTextContents();
      expect(cells[4] === sig4(m) && cells[5] === sig4(sd), `score mean/SD ${cells[4]} / ${cells[5]}, expected ${sig4(m)} / ${sig4(sd)}`);
      const smokers = column("smoker").filter((v) => v === "1").length;
      const share = await gridRow(page, "smoker").locator("td").nth(4).textContent();
      expect(share.includes(`${((smokers / 60) * 100).toFixed(1)}%`), `smoker share ${share}`);
      await shot("describe-grid");

      await gridRow(page, "score").getByRole("button", { name: "Toggle distribution chart" }).click();
      await page.getByText("Distribution: score").waitFor();
      await page.locator(".drill-row canvas, .drill-row svg").first().waitFor({ timeout: 20_000 });
      await gridRow(page, "site").getByRole("button", { name: "Toggle frequency table" }).click();
      const freq = page.getByRole("table", { name: "Frequency table for site." });
      await freq.waitFor({ timeout: 20_000 });
      const siteA = column("site").filter((v) => v === "A").length;
      const rowA = await freq.locator("tbody tr").filter({ hasText: /^A/ }).locator("td").allTextContents();
      expect(rowA[1] === String(siteA), `site A count ${rowA[1]}, expected ${siteA}`);
      await shot("describe-drilldowns");

      await page.getByRole("combobox", { name: "Split by" }).selectOption("arm");
      await page.getByRole("table", { name: "Variable statistics by group" }).waitFor({ timeout: 30_000 });
      await page.getByRole("checkbox", { name: "Add a comparison" }).check();
      await page.getByText(/rows? (was|were) tested; \d+ of them differed/).waitFor({ timeout: 30_000 });
      const treated = column("score").filter((_, i) => column("arm")[i] === "treatment");
      const [tm] = meanSd(treated);
      const grouped = page.getByRole("table", { name: "Variable statistics by group" });
      const scoreRow = await grouped.locator("tbody tr").filter({ has: page.getByRole("rowheader", { name: "score" }) }).textContent();
      expect(scoreRow.includes(sig4(tm)), `grouped score row ${scoreRow} lacks the treated mean ${sig4(tm)}`);
      await shot("describe-split-compare");

      await page.getByRole("button", { name: "Table 1 view" }).click();
      const t1 = page.getByRole("table", { name: "Table 1" });
      await t1.waitFor();
      const head = await t1.locator("thead th").allTextContents();
      expect(head.includes("SMD (from means)"), `Table 1 header ${head}`);
      await shot("describe-table1");

      await page.getByRole("button", { name: "Add this result to a dashboard" }).click();
      const dialog = page.getByRole("dialog", { name: "Add to dashboard" });
      // The import's Overview board, built in the background, may be listed by now.
      await dialog.getByRole("radio", { name: "New dashboard" }).check();
      await dialog.getByLabel("Dashboard name").fill("Trial board");
      await dialog.getByRole("button", { name: "Add result" }).click();
      await page.getByText("Added to Trial board").waitFor({ timeout: 15_000 });
      const projectId = backend.seeded.project.id;
      const boards = (await backend.api(`/dashboards?project_id=${projectId}`)).data.filter((b) => b.name === "Trial board");
      expect(boards.length === 1 && boards[0].panel_count === 1, `boards ${JSON.stringify(boards)}`);
      await shot("describe-dashboard");
    },
  },
  {
    name: "a table kept with Add to Results reaches the project's Results document",
    slug: "describe-results",
    async run({ page, base, backend, shot }) {
      await openStatistics(page, base);
      await page.getByRole("button", { name: "Table 1 view" }).click();
      await page.getByRole("table", { name: "Table 1" }).waitFor();
      const add = page.locator(".apa-panel").getByRole("button", { name: /Add to Results|Add this to the Results document/ }).first();
      await add.click();
      const projectId = backend.seeded.project.id;
      let doc = null;
      for (let i = 0; i < 40; i++) {
        doc = (await backend.api(`/projects/${projectId}/results-document`)).data;
        if (doc.entries.length) break;
        await new Promise((r) => setTimeout(r, 250));
      }
      expect(doc.entries.length === 1 && doc.entries[0].table.title === "Table 1", `document ${JSON.stringify(doc).slice(0, 300)}`);
      expect(doc.entries[0].datasetName === "trial_visits", `dataset ${doc.entries[0].datasetName}`);
      await shot("describe-results-added");

      // The Results tab offers the full report, after the export check.
      await page.getByRole("tab", { name: "Results" }).click();
      await page.getByText("1 result in this project's results document").waitFor({ timeout: 15_000 });
      await page.getByRole("button", { name: "Export full report" }).click();
      await page.getByRole("menuitem", { name: "PowerPoint" }).click();
      const check = page.getByRole("dialog", { name: "Before you export" });
      await check.getByText(/^Checked against: /).waitFor({ timeout: 20_000 });
      await shot("describe-report-check");
      await check.getByRole("button", { name: "Export PowerPoint" }).click();
      const saved = page.getByText(/^Report saved to: /).first();
      await saved.waitFor({ timeout: 120_000 });
      // Long paths are broken with zero-width spaces in the toast.
      const where = ((await saved.textContent()) ?? "").replace(/\u200b/g, "");
      expect(/trial_visits_full_report( \(\d+\))?\.pptx$/.test(where), `report toast ${where}`);
      await shot("describe-report-saved");
    },
  },
];
