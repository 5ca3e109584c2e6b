// Draws the shared pieces in headless Chromium against the real backend and checks
// what jsdom cannot: the chart is drawn with its accessible name, follows its
// container's width and copies as a non-empty PNG; the filter builder's live count
// on a stored data set, the chart data downloads and the role dialog agree with
// what this test computes from the same file and reads back from the backend.
// Leaves screenshots in e2e-output/.
// Usage: node e2e/pieces/pieces.mjs [BUILD_DIR]
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, renameSync, rmSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build as viteBuild } from "vite";
import react from "@vitejs/plugin-react";
import { appDir, backendAnswers, defaultBuild, enterPrivateNetwork, outDir, PAGE, screenshot, withApp } from "../harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? defaultBuild());
const SEED = { project: "Shared pieces", datasets: ["iris"] };
// How long a check waits for what it looks for: the page runs beside the whole test run,
// where a loaded machine can take many seconds over a paint or a backend answer.
const WAIT = 30_000;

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

/** A plain comma-separated file without quoted cells (the seeded iris file is one). */
function readCsv(text) {
  const [header, ...lines] = text.trim().split(/\r?\n/).map((l) => l.split(","));
  return { header, rows: lines };
}

/** A CSV the backend wrote (RFC 4180 quoting) as rows of cells. */
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ",") {
      row.push(cell);
      cell = "";
    } else if (ch === "\n" || ch === "\r") {
      if (ch === "\r" && text[i + 1] === "\n") i++;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
    } else cell += ch;
  }
  if (cell !== "" || row.length) {
    row.push(cell);
    rows.push(row);
  }
  return rows;
}

/**
 * The filter builder, the chart data downloads and the role dialog on the seeded iris
 * data set, each checked against this test's own reading of the same file and against
 * what the backend then reports.
 */
async function datasetChecks(page, backend, iris, cols) {
  const label = (c) => c.display_name ?? c.column_name;
  const [, , petal, , species] = cols;
  const sepal = cols[0];
  const lo = 1.5;
  const hi = 5;
  const inRange = iris.rows.filter((r) => Number(r[2]) >= lo && Number(r[2]) <= hi);
  const kept = inRange.filter((r) => r[4] !== "setosa");

  await check("a numeric filter on the stored data set shows the live count of its rows", async () => {
    await page.getByRole("button", { name: "Add filter" }).click();
    await page.getByRole("searchbox", { name: "Search columns..." }).fill("petal");
    await page.locator(".filter-choices").getByRole("button", { name: label(petal), exact: true }).click();
    // The first condition spans the column's whole range: every row matches.
    await page.getByText(`${iris.rows.length} of ${iris.rows.length} rows match`).waitFor({ timeout: WAIT });
    await page.getByLabel(`Lowest ${label(petal)}`).fill(String(lo));
    await page.getByLabel(`Highest ${label(petal)}`).fill(String(hi));
    await page.getByText(`${inRange.length} of ${iris.rows.length} rows match`, { exact: true }).waitFor({ timeout: WAIT });
  });

  await check("the chart's data downloads as the mean of each group of the filtered rows", async () => {
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: WAIT }), page.getByRole("button", { name: "Download chart data" }).click()]);
    assert(download.suggestedFilename() === "harness_chart.csv", `saved as ${download.suggestedFilename()}`);
    const path = join(outDir, "pieces-chart-data.csv");
    await download.saveAs(path);
    const [header, ...rows] = parseCsv(readFileSync(path, "utf-8"));
    assert(JSON.stringify(header) === JSON.stringify([species.column_name, "n", `mean of ${sepal.column_name}`]), `header ${header}`);
    const groups = new Map();
    for (const r of inRange) groups.set(r[4], [...(groups.get(r[4]) ?? []), Number(r[0])]);
    assert(rows.length === groups.size, `${rows.length} groups instead of ${groups.size}`);
    for (const [name, n, mean] of rows) {
      const values = groups.get(name) ?? [];
      const expected = values.reduce((a, b) => a + b, 0) / values.length;
      assert(Number(n) === values.length, `${name}: n ${n} instead of ${values.length}`);
      assert(Math.abs(Number(mean) - expected) < 1e-9, `${name}: mean ${mean} instead of ${expected}`);
    }
    await page.getByTestId("download-outcome").getByText("Downloaded.").waitFor();
  });

  await check("a second filter on a text column narrows the live count", async () => {
    await page.getByRole("button", { name: "Add filter" }).click();
    await page.getByRole("searchbox", { name: "Search columns..." }).fill("spec");
    await page.locator(".filter-choices").getByRole("button", { name: label(species), exact: true }).click();
    await page.getByRole("checkbox", { name: /^setosa/ }).uncheck();
    await page.getByText(`${kept.length} of ${iris.rows.length} rows match`, { exact: true }).waitFor({ timeout: WAIT });
  });

  await check("the backend draws the chart of the filtered rows: the mean of each group left", async () => {
    await page.getByRole("button", { name: "Draw chart" }).click();
    await page.getByRole("img", { name: "Chart built by the backend" }).or(page.getByLabel("Chart built by the backend")).first().waitFor({ timeout: WAIT });
    const spec = await page.evaluate(() => window.harness.built);
    // The chart carries its data inline: every record naming a group holds its mean.
    const records = [];
    const walk = (v) => {
      if (Array.isArray(v)) v.forEach(walk);
      else if (v && typeof v === "object") {
        records.push(v);
        Object.values(v).forEach(walk);
      }
    };
    walk(spec);
    const groups = new Map();
    for (const r of kept) groups.set(r[4], [...(groups.get(r[4]) ?? []), Number(r[0])]);
    for (const [name, values] of groups) {
      const expected = values.reduce((a, b) => a + b, 0) / values.length;
      const hit = records.some((rec) => Object.values(rec).includes(name) && Object.values(rec).some((x) => typeof x === "number" && Math.abs(x - expected) < 1e-9));
      assert(hit, `no drawn value ${expected} for ${name}`);
    }
    assert(!records.some((rec) => Object.values(rec).includes("setosa")), "a filtered-out group was drawn");
  });

  await check("the chart's rows download under both filters", async () => {
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: WAIT }), page.getByRole("button", { name: "Download chart rows" }).click()]);
    assert(download.suggestedFilename() === "harness_chart_source_rows.csv", `saved as ${download.suggestedFilename()}`);
    const path = join(outDir, "pieces-chart-rows.csv");
    await download.saveAs(path);
    const [header, ...rows] = parseCsv(readFileSync(path, "utf-8"));
    assert(JSON.stringify(header) === JSON.stringify([species.column_name, sepal.column_name]), `header ${header}`);
    const key = (name, value) => `${name}|${Number(value)}`;
    const got = rows.map(([name, value]) => key(name, value)).sort();
    const want = kept.map((r) => key(r[4], r[0])).sort();
    assert(JSON.stringify(got) === JSON.stringify(want), `${got.length} rows, ${want.length} expected, or different rows`);
  });

  await check("an agreement that requires aggregation refuses the rows with its own text", async () => {
    const id = backend.seeded.datasets[0].id;
    await backend.api(`/agreements/${id}`, { method: "PUT", body: { require_aggregation: true } });
    const refusal = (await backend.api(`/charts/data-agreement?dataset_id=${id}`)).data.refusal;
    assert(typeof refusal === "string" && refusal, `the agreement's refusal is ${refusal}`);
    await page.getByRole("button", { name: "Download chart rows" }).click();
    await page.getByTestId("download-outcome").getByText(refusal, { exact: true }).waitFor({ timeout: WAIT });
    await backend.api(`/agreements/${id}`, { method: "PUT", body: { require_aggregation: false } });
  });
  await screenshot(page, "pieces-dataset");

  await check("a role changed in the dialog is the one the backend then reports", async () => {
    const id = backend.seeded.datasets[0].id;
    const before = cols.find((c) => c.column_name === species.column_name).classification ?? "unclassified";
    const role = before === "outcome" ? "collected" : "outcome";
    await page.getByRole("button", { name: "Reclassify columns" }).click();
    const dialog = page.getByRole("dialog", { name: /Reclassify Columns/ });
    await dialog.waitFor();
    await dialog.getByLabel(`Classification for ${label(species)}`).selectOption(role);
    await dialog.getByText("1 change(s) pending").waitFor();
    await screenshot(page, "pieces-reclassify");
    await dialog.getByRole("button", { name: "Save Changes" }).click();
    await dialog.waitFor({ state: "detached", timeout: WAIT });
    const stored = (await backend.api(`/janitor/columns?dataset_id=${id}`)).data.columns;
    const now = stored.find((c) => c.column_name === species.column_name).classification;
    assert(now === role, `the backend reports ${species.column_name} as ${now}, not ${role}`);
    const others = stored.filter((c) => c.column_name !== species.column_name).map((c) => c.classification);
    const othersBefore = cols.filter((c) => c.column_name !== species.column_name).map((c) => c.classification);
    assert(JSON.stringify(others) === JSON.stringify(othersBefore), "other columns' roles changed too");
    await page.getByTestId("column-roles").getByText(`${species.column_name}: ${role}`).waitFor({ timeout: WAIT });
  });
}

/**
 * The test page, built into a folder named by what it is built from (the page's sources,
 * this folder's and the locked packages), so that a run whose sources have not changed
 * serves the build an earlier run made instead of paying some ten processor seconds
 * for the same bundle again. Only the newest build is kept.
 */
async function builtPage() {
  const hash = createHash("sha256");
  const add = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) add(path);
      else hash.update(`${relative(appDir, path)}\0`).update(readFileSync(path));
    }
  };
  add(join(appDir, "src"));
  add(here);
  for (const file of ["package-lock.json", "tsconfig.json"]) hash.update(readFileSync(join(appDir, file)));
  const builds = join(appDir, "node_modules", ".cache", "orven-pieces");
  const dist = join(builds, hash.digest("hex").slice(0, 16));
  if (existsSync(join(dist, "index.html"))) return dist;
  rmSync(builds, { recursive: true, force: true });
  // Built aside and renamed whole: a build that stopped halfway is never served.
  await viteBuild({ root: here, base: "/", logLevel: "warn", plugins: [react()], build: { outDir: `${dist}.part`, emptyOutDir: true, target: "es2022" } });
  renameSync(`${dist}.part`, dist);
  return dist;
}

async function main() {
  enterPrivateNetwork();
  if (await backendAnswers()) {
    console.log("pieces: FAIL set-up: port 8000 is taken and no private network is available (run as root, or free the port)");
    return 1;
  }
  const dist = await builtPage();
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    await withApp(
      async ({ backend }) => {
        const dataset = backend.seeded.datasets[0];
        const project = backend.seeded.project.id;
        const cols = (await backend.api(`/janitor/columns?dataset_id=${dataset.id}`)).data.columns;
        // The file the data set was imported from, read here on its own.
        const iris = readCsv(readFileSync(join(backend.dataHome, "sources", "iris.csv"), "utf-8"));
        assert(cols.length === iris.header.length && iris.header[4] === "species", `stored columns ${cols.map((c) => c.column_name)}`);
        const q = new URLSearchParams({ project, dataset: dataset.id, x: cols[4].column_name, y: cols[0].column_name });

        for (const theme of ["dark", "light"]) {
          const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
          const problems = [];
          // The refusal of the agreement check is a 409 the page words itself.
          const expected = (text) => /409/.test(text) && theme === "dark";
          page.on("pageerror", (e) => problems.push(String(e)));
          page.on("console", (m) => m.type() === "error" && !expected(m.text()) && problems.push(m.text()));
          page.on("response", (r) => r.status() >= 400 && !(r.status() === 409 && r.url().includes("/charts/export-data")) && problems.push(`${r.status()} ${r.url()}`));
          await page.addInitScript((t) => localStorage.setItem("orven-theme", t), theme);
          await page.goto(`${PAGE}/?${q}`);
          const chart = page.locator('canvas[role="img"]');
          await chart.waitFor({ timeout: WAIT });

          await check(`${theme}: the chart is drawn with its accessible name`, async () => {
            assert((await chart.getAttribute("aria-label")) === "Sales by region. Bars of total sales per region and quarter", "wrong name");
            assert((await page.getByLabel("Chart export menu").count()) === 1, "no export menu label");
          });
          await check(`${theme}: a chart definition that cannot be drawn says so`, async () => {
            await page.getByText("Could not render this chart.").waitFor({ timeout: WAIT });
          });
          await check(`${theme}: the stored data set's columns are offered to filter on`, async () => {
            await page.getByText("Filters (0)").click({ timeout: WAIT });
            await page.getByRole("button", { name: "Add filter" }).click();
            const offered = await page.locator(".filter-choices button").allTextContents();
            const stored = cols.map((c) => c.display_name ?? c.column_name);
            assert(JSON.stringify(offered) === JSON.stringify(stored), `offered ${offered}`);
            await page.getByRole("button", { name: "Cancel" }).click();
          });
          if (theme === "dark") {
            await check("the chart follows its container's width", async () => {
              const before = (await chart.boundingBox()).width;
              await page.evaluate(() => (document.getElementById("chart-box").style.width = "60%"));
              await page.waitForFunction((w) => document.querySelector('canvas[role="img"]').getBoundingClientRect().width < w * 0.75, before, { timeout: WAIT });
            });
            await check("the figure copies as a non-empty PNG", async () => {
              const size = await page.evaluate(() => window.harness.png());
              assert(size > 1000, `PNG of ${size} bytes`);
            });
            await page.evaluate(() => (document.getElementById("chart-box").style.width = "100%"));
            // The chart fills its container again before the data set's checks read it.
            await page.waitForFunction(
              () => document.querySelector('canvas[role="img"]').getBoundingClientRect().width > document.getElementById("chart-box").getBoundingClientRect().width * 0.75,
              null,
              { timeout: WAIT },
            );
            await datasetChecks(page, backend, iris, cols);
          }
          await check(`${theme}: no errors on the page`, async () => assert(problems.length === 0, problems.join("; ")));
          await screenshot(page, `pieces-${theme}`);
          await page.close();
        }
        const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
        await page.goto(`${PAGE}/?gl`);
        await check("the backdrop's graphics-card drawing runs", async () => {
          await page.waitForSelector("canvas[data-drawn]", { timeout: WAIT });
          const drawn = await page.getAttribute("canvas", "data-drawn");
          assert(drawn === "webgl2", `drawn with ${drawn}`);
        });
        await screenshot(page, "pieces-backdrop-webgl2");
        await page.close();
      },
      { build, seed: SEED, browser, root: dist },
    );
  } catch (e) {
    results.push(["set-up", e]);
    console.log(`pieces: FAIL set-up: ${e?.stack ?? e}`);
  } finally {
    await browser.close();
  }
  const failed = results.filter(([, e]) => e).length;
  console.log(`pieces: ${results.length - failed} passed, ${failed} failed`);
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`pieces: FAIL ${e?.stack ?? e}`);
  process.exit(1);
});
