// Draws the shared pieces in headless Chromium and checks what jsdom cannot:
// the chart is drawn with its accessible name, follows its container's width,
// and copies as a non-empty PNG. Leaves a screenshot per theme in e2e-output/.
// Usage: node e2e/pieces/pieces.mjs
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { cspFromConfig } from "../cspFromConfig.mjs";
import { startStaticServer } from "../staticServer.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const app = resolve(here, "../..");
const outDir = join(app, "e2e-output");
const PORT = 5191;

const results = [];
async function check(name, fn) {
  try {
    await fn();
    results.push([name, null]);
    console.log(`pieces: PASS ${name}`);
  } catch (e) {
    results.push([name, e]);
    console.log(`pieces: FAIL ${name}: ${e?.message ?? e}`);
  }
}
function assert(ok, text) {
  if (!ok) throw new Error(text);
}

async function main() {
  mkdirSync(outDir, { recursive: true });
  const dist = mkdtempSync(join(tmpdir(), "orven-pieces-"));
  await build({ root: here, base: "/", logLevel: "warn", plugins: [react()], build: { outDir: dist, emptyOutDir: true, target: "es2022" } });
  const csp = cspFromConfig(join(app, "..", "config", "app_config.h"));
  const server = await startStaticServer({ root: dist, port: PORT, csp });
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    for (const theme of ["dark", "light"]) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
      const problems = [];
      page.on("pageerror", (e) => problems.push(String(e)));
      page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
      await page.addInitScript((t) => localStorage.setItem("orven-theme", t), theme);
      await page.goto(`http://127.0.0.1:${PORT}/`);
      const chart = page.locator('canvas[role="img"]');
      await chart.waitFor({ timeout: 15_000 });

      await check(`${theme}: the chart is drawn with its accessible name`, async () => {
        assert((await chart.getAttribute("aria-label")) === "Sales by region. Bars of total sales per region and quarter", "wrong name");
        assert((await page.getByLabel("Chart export menu").count()) === 1, "no export menu label");
      });
      await check(`${theme}: a chart definition that cannot be drawn says so`, async () => {
        await page.getByText("Could not render this chart.").waitFor({ timeout: 5_000 });
      });
      await check(`${theme}: the live count shows`, async () => {
        await page.getByText("62 of 100 rows match").waitFor({ timeout: 5_000 });
      });
      if (theme === "dark") {
        await check("the chart follows its container's width", async () => {
          const before = (await chart.boundingBox()).width;
          await page.evaluate(() => (document.getElementById("chart-box").style.width = "60%"));
          await page.waitForFunction((w) => document.querySelector('canvas[role="img"]').getBoundingClientRect().width < w * 0.75, before, { timeout: 5_000 });
        });
        await check("the figure copies as a non-empty PNG", async () => {
          const size = await page.evaluate(() => window.harness.png());
          assert(size > 1000, `PNG of ${size} bytes`);
        });
        await page.evaluate(() => (document.getElementById("chart-box").style.width = "100%"));
        await page.waitForTimeout(300);
      }
      await check(`${theme}: no errors on the page`, async () => assert(problems.length === 0, problems.join("; ")));
      await page.screenshot({ path: join(outDir, `pieces-${theme}.png`) });
      await page.close();
    }
    const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
    await page.goto(`http://127.0.0.1:${PORT}/?gl`);
    await check("the backdrop's graphics-card drawing runs", async () => {
      await page.waitForSelector("canvas[data-drawn]", { timeout: 10_000 });
      const drawn = await page.getAttribute("canvas", "data-drawn");
      assert(drawn === "webgl2", `drawn with ${drawn}`);
    });
    await page.screenshot({ path: join(outDir, "pieces-backdrop-webgl2.png") });
    await page.close();
  } finally {
    await browser.close();
    server.close();
    rmSync(dist, { recursive: true, force: true });
  }
  const failed = results.filter(([, e]) => e).length;
  console.log(`pieces: ${results.length - failed} passed, ${failed} failed`);
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`pieces: FAIL ${e?.stack ?? e}`);
  process.exit(1);
});
