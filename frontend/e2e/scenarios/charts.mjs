// The Charts page on a small dataset of sites: a quick start with its fitted trend
// line checked against a least-squares fit of this file's own, saving the chart and
// reopening it from Saved charts, a PNG figure export, and a boundary drawn on the
// map by clicks whose count is checked against the rows of the file.
import { readFileSync } from "node:fs";
import { drawn, expect, pastConsent } from "../steps.mjs";

const DATA = new URL("../data/charts_sites.csv", import.meta.url);
export const seed = { project: "Site survey", datasets: ["data/charts_sites.csv"] };

function rows() {
  const [head, ...lines] = readFileSync(DATA, "utf8").trim().split("\n");
  const names = head.split(",");
  return lines.map((l) => Object.fromEntries(l.split(",").map((v, i) => [names[i], v])));
}

function leastSquares(xs, ys) {
  const n = xs.length;
  const mx = xs.reduce((a, b) => a + b, 0) / n;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (let i = 0; i < n; i++) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) ** 2;
  }
  const slope = sxy / sxx;
  return { slope, intercept: my - slope * mx };
}

async function openCharts(page, base) {
  await page.goto(`${base}/`);
  await pastConsent(page, page.getByRole("button", { name: /^Site survey/ }));
  await page.getByRole("button", { name: /^Site survey/ }).click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Charts", exact: true }).click({ timeout: 15_000 });
  await page.getByRole("group", { name: "Quick start" }).waitFor({ timeout: 60_000 });
}

export const scenarios = [
  {
    name: "A quick start draws a scatter with its trend line, which is saved, exported as PNG and reopened from Saved charts",
    slug: "charts-quick-start",
    async run({ page, base, shot }) {
      await openCharts(page, base);
      await page.getByRole("group", { name: "Quick start" }).getByRole("button", { name: "Relationship", exact: true }).click();
      const equation = page.getByText(/^y = -?[\d.]+ \+ -?[\d.]+x · R squared/);
      await equation.waitFor({ timeout: 30_000 });
      await page.locator(".charts-figure canvas").first().waitFor({ timeout: 20_000 });
      const all = rows();
      const fit = leastSquares(all.map((r) => Number(r.lat)), all.map((r) => Number(r.lon)));
      const shown = await equation.textContent();
      const [, b0, b1] = shown.match(/^y = (-?[\d.]+) \+ (-?[\d.]+)x/);
      expect(Math.abs(Number(b0) - fit.intercept) < 0.001 && Math.abs(Number(b1) - fit.slope) < 0.001, `trend ${shown}, expected ${fit.intercept} + ${fit.slope}x`);
      await shot("charts-relationship");

      await page.getByRole("button", { name: "Save chart" }).click();
      const dialog = page.getByRole("dialog", { name: "Save chart" });
      await dialog.getByPlaceholder("Chart name").fill("Longitude by latitude");
      await dialog.getByRole("button", { name: "Save" }).click();
      await page.getByText('Saved "Longitude by latitude".').waitFor({ timeout: 15_000 });
      await page.getByRole("button", { name: "Save as new" }).waitFor();

      await page.getByRole("button", { name: "Download PNG" }).click();
      const options = page.getByRole("dialog", { name: "Export options" });
      await options.getByRole("combobox", { name: "Size" }).selectOption("double");
      const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60_000 }), options.getByRole("button", { name: "Export" }).click()]);
      const name = download.suggestedFilename();
      expect(/^charts_sites_lat_by_lon_\d{4}-\d{2}-\d{2}\.png$/.test(name), `file name ${name}`);
      const path = await download.path();
      const png = readFileSync(path);
      const width = png.readUInt32BE(16);
      expect(Math.abs(width - 7.2 * 300) <= 1, `PNG width ${width}, expected ${7.2 * 300}`);
      await page.getByText(/^Figure 1\. lon by lat\. n = 80 rows\.$/).waitFor({ timeout: 10_000 });
      await shot("charts-exported");

      await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Saved charts" }).click();
      const card = page.getByRole("article", { name: "Longitude by latitude" });
      await card.waitFor({ timeout: 30_000 });
      await card.locator("canvas").first().waitFor({ timeout: 30_000 });
      await shot("charts-saved-list");
      await card.getByRole("button", { name: "Open Longitude by latitude" }).click();
      await page.getByRole("button", { name: "Save as new" }).waitFor({ timeout: 30_000 });
      await equation.waitFor({ timeout: 30_000 });
      await shot("charts-reopened");
    },
  },
  {
    name: "The trend line add-on of the step-by-step builder fits the line and states its fit",
    slug: "charts-trend-addon",
    async run({ page, base, shot }) {
      await openCharts(page, base);
      await page.getByRole("group", { name: "Quick start" }).getByRole("button", { name: "Relationship", exact: true }).click();
      await page.locator(".charts-figure canvas").first().waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Advanced" }).click();
      const builder = page.getByRole("region", { name: "Step-by-step builder" });
      while (!(await builder.getByText(/: Add-ons$/).isVisible())) await builder.getByRole("button", { name: "Next" }).click();
      const addons = builder.getByRole("region", { name: "Add-ons" });
      await addons.getByRole("button", { name: "Trend line", exact: true }).click();
      await addons.getByRole("button", { name: "← Trend line" }).waitFor();
      const r2 = addons.getByText(/^R squared = [\d.]+ \(n = 80\)$/);
      await r2.waitFor({ timeout: 30_000 });
      const all = rows();
      const xs = all.map((r) => Number(r.lat));
      const ys = all.map((r) => Number(r.lon));
      const fit = leastSquares(xs, ys);
      const my = ys.reduce((a, b) => a + b, 0) / ys.length;
      const sse = ys.reduce((a, y, i) => a + (y - fit.intercept - fit.slope * xs[i]) ** 2, 0);
      const sst = ys.reduce((a, y) => a + (y - my) ** 2, 0);
      const shown = Number((await r2.textContent()).match(/= ([\d.]+)/)[1]);
      expect(Math.abs(shown - (1 - sse / sst)) < 0.001, `R squared ${shown}, expected ${1 - sse / sst}`);
      await shot("charts-trend-editor");
      await addons.getByRole("button", { name: "Done" }).click();
      await addons.getByText("1 add-on active").waitFor();
      await builder.getByRole("button", { name: "Next" }).click();
      await builder.getByText("Trend line shown").waitFor();
      await shot("charts-trend-addon");
    },
  },
  {
    name: "The drawn chart goes onto a new dashboard from the chart toolbar",
    slug: "charts-add-to-dashboard",
    async run({ page, base, shot }) {
      await openCharts(page, base);
      await page.getByRole("group", { name: "Quick start" }).getByRole("button", { name: "Distribution", exact: true }).click();
      await page.locator(".charts-figure canvas").first().waitFor({ timeout: 30_000 });
      await page.getByRole("toolbar", { name: "Chart actions" }).getByRole("button", { name: "Add to dashboard" }).click();
      const dialog = page.getByRole("dialog", { name: "Add to dashboard" });
      const named = dialog.getByPlaceholder("Dashboard name");
      await dialog.getByRole("radio", { name: "New dashboard" }).check();
      await named.fill("Paper figures");
      await shot("charts-add-to-dashboard");
      await dialog.getByRole("button", { name: "Add chart" }).click();
      await page.getByText("Added to Paper figures").waitFor({ timeout: 20_000 });
      await page.getByRole("button", { name: "View dashboard" }).click();
      // No board opens while the import's Overview is still being built; the queue builds it
      // at the user's first pause, or at once when asked.
      const runNow = page.getByRole("button", { name: "Run now" });
      if (await runNow.isVisible().catch(() => false)) await runNow.click();
      await page.locator("text=Paper figures >> visible=true").first().waitFor({ timeout: 30_000 });
      await page.locator("canvas").first().waitFor({ timeout: 120_000 });
      await shot("charts-on-dashboard");

      // Editing the tile hands it to the Charts page and saves it back in place.
      await page.getByRole("button", { name: /^Edit panel: / }).first().click();
      await page.getByText("Editing a dashboard tile.").waitFor({ timeout: 30_000 });
      await page.locator(".charts-figure canvas").first().waitFor({ timeout: 30_000 });
      await page.getByRole("textbox", { name: "Title (optional)" }).fill("Latitudes of the sites");
      await page.getByRole("button", { name: "Save changes" }).click();
      // The title is drawn inside the figure, so the screenshot shows it; the page is back on the board.
      await page.waitForURL(/\/dashboards$/, { timeout: 30_000 });
      await page.locator("text=Paper figures >> visible=true").first().waitFor({ timeout: 30_000 });
      await drawn(page.locator("canvas"));
      await shot("charts-tile-edited");
    },
  },
  {
    name: "A boundary drawn on the map by clicks counts the rows inside it",
    slug: "charts-map-boundary",
    async run({ page, base, shot }) {
      await openCharts(page, base);
      await page.getByRole("group", { name: "Chart type" }).getByRole("button", { name: "Map", exact: true }).click();
      const card = page.getByRole("region", { name: "Catchment area" });
      await card.waitFor({ timeout: 30_000 });
      const canvas = page.locator(".charts-figure canvas").first();
      await drawn(canvas);
      await card.getByRole("button", { name: "Draw a boundary" }).click();
      // Clicks count only once drawing has begun, which a busy machine shows later.
      await card.getByText(/\(0 so far, minimum 3\)/).waitFor({ timeout: 30_000 });
      const box = await canvas.boundingBox();
      // A wide box over the northern middle of the world map, where every site lies. Each
      // point draws the map again with the boundary so far, on a new canvas that takes the
      // next click once it is ready; a busy machine shows it later, so each click waits.
      const corners = [
        [0.3, 0.05],
        [0.75, 0.05],
        [0.75, 0.5],
        [0.3, 0.5],
      ];
      for (const [i, [fx, fy]] of corners.entries()) {
        const before = await canvas.elementHandle();
        await canvas.click({ position: { x: box.width * fx, y: box.height * fy } });
        await card.getByText(new RegExp(`\\(${i + 1} so far, minimum 3\\)`)).waitFor({ timeout: 10_000 });
        await page.waitForFunction((old) => {
          const now = document.querySelector(".charts-figure canvas[role=img]");
          return now !== null && now !== old;
        }, before, { timeout: 30_000 });
      }
      await shot("charts-map-drawing");
      await card.getByRole("button", { name: "Close & analyze" }).click();
      const result = card.getByText(/rows with valid coordinates fall inside the drawn area/);
      await result.waitFor({ timeout: 30_000 });
      const text = await result.textContent();
      expect(/^80 of 80 rows/.test(text), `result ${text}`);
      await shot("charts-map-counted");
    },
  },
];
