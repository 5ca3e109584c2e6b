// The Sheets page against the real backend: values typed into the grid, a label
// typed into a labelled column, a computed column made from a formula and a pasted
// block are saved as recorded steps, read back from GET /janitor/rows.
import { waitFor } from "../harness.mjs";
import { drawn, expect, openProject, painted } from "../steps.mjs";

const LABELS = { 1: "Strongly disagree", 2: "Disagree", 3: "Neutral", 4: "Agree", 5: "Strongly agree" };

export const seed = {
  project: "Street survey",
  datasets: ["data/sheets_survey.csv"],
  valueLabels: { sheets_survey: { agree: LABELS } },
};

/** The grid's drawing surface: the largest canvas inside the grid container. */
async function sheetBox(page) {
  const boxes = await page.$$eval('[data-testid="sheets-grid"] canvas', (els) =>
    els.map((el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }),
  );
  boxes.sort((a, b) => b.width * b.height - a.width * a.height);
  return boxes[0];
}

/** Clicks grid cell (row, col), row 0 being the header row of labels. */
async function clickCell(page, row, col, { double = false } = {}) {
  const box = await sheetBox(page);
  // Row header 46 px wide, column header 24 px high, columns 120 px, rows 24 px.
  const x = box.x + 46 + col * 120 + 60;
  const y = box.y + 24 + row * 24 + 12;
  if (double) await page.mouse.dblclick(x, y);
  else await page.mouse.click(x, y);
}

const gridCanvases = (page) => page.locator('[data-testid="sheets-grid"] canvas');

/** The grid has drawn what it was last told to (an edit, a selection, a scroll). */
const gridAtRest = (page) => drawn(gridCanvases(page));

/** How many times the grid has finished building so far. */
async function builds(page) {
  return Number(await page.getByTestId("sheets-grid").getAttribute("data-builds"));
}

/** Waits for the grid to be built again after `since` builds (a save that reloads it, a new theme), and drawn. */
async function rebuilt(page, since) {
  await page.waitForFunction(
    (n) => Number(document.querySelector('[data-testid="sheets-grid"]')?.dataset.builds) > n && !document.querySelector(".sheets-opening"),
    since,
    { timeout: 60_000 },
  );
  await gridAtRest(page);
}

async function typeInto(page, row, col, text) {
  await clickCell(page, row, col);
  await page.keyboard.type(text, { delay: 20 });
  await page.keyboard.press("Enter");
  await gridAtRest(page);
}

async function rows(backend, name) {
  const reply = await backend.api(`/janitor/rows?dataset_name=${encodeURIComponent(name)}&limit=100`);
  return reply.data;
}

async function until(what, check, ms = 30_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last === true) return;
    await new Promise((r) => setTimeout(r, 300));
  }
  throw new Error(`${what}: ${JSON.stringify(last)}`);
}

async function openSheets(page, base, name) {
  await openProject(page, base, "Street survey", { resume: true });
  // Opened in the page (a reload would start the app again at its first screen).
  await page.evaluate((path) => {
    window.history.pushState({}, "", path);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, `/sheets/${encodeURIComponent(name)}`);
  await rebuilt(page, 0);
}

/** The colour of one pixel of the page, as [r, g, b]. */
async function pixel(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = c.height = 1;
    const ctx = c.getContext("2d");
    ctx.drawImage(img, 0, 0);
    return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  }, png.toString("base64"));
}

/** The reddest pixel of a small area of the page, as [r, g, b]. */
async function reddest(page, x, y, width, height) {
  const png = await page.screenshot({ clip: { x, y, width, height } });
  return page.evaluate(async ({ b64, width, height }) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = width;
    c.height = height;
    const ctx = c.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, width, height).data;
    let best = [0, 255, 255];
    for (let i = 0; i < d.length; i += 4) if (d[i] - d[i + 1] > best[0] - best[1]) best = [d[i], d[i + 1], d[i + 2]];
    return best;
  }, { b64: png.toString("base64"), width, height });
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "typed values, a label, a formula column and a paste are saved from the grid",
    slug: "sheets-edit",
    async run({ page, base, backend, shot }) {
      const name = backend.seeded.datasets[0].display_name;
      const before = await rows(backend, name);
      const col = (c) => before.columns.indexOf(c);
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });

      await openSheets(page, base, name);
      await shot("sheets-opened");

      // A number into "score" of the first data row, a label into "agree" of the second.
      await typeInto(page, 1, col("score"), "55.5");
      await typeInto(page, 2, col("agree"), "Agree");
      await shot("sheets-typed");
      await until("the typed values were not saved", async () => {
        const now = await rows(backend, name);
        return now.rows[0][col("score")] === 55.5 && now.rows[1][col("agree")] === 4 ? true : [now.rows[0], now.rows[1]];
      });
      await page.getByTestId("sheets-save-status").filter({ hasText: /^Saved/ }).waitFor({ timeout: 15_000 });

      // The far-out score of the third row is flagged: painted, and explained when selected.
      await page.getByRole("button", { name: /^Review 1 flagged value in Score in Clean$/ }).waitFor({ timeout: 30_000 });
      await clickCell(page, 3, col("score"));
      await page.getByRole("dialog", { name: "Flagged value" }).waitFor({ timeout: 10_000 });
      await shot("sheets-flagged");
      await clickCell(page, 2, col("id"));
      await page.getByRole("dialog", { name: "Flagged value" }).waitFor({ state: "detached", timeout: 10_000 });

      // A number column refuses text, and the cell shows its old value again.
      await typeInto(page, 3, col("score"), "abc");
      await page.getByTestId("sheets-refusal").filter({ hasText: "holds numbers" }).waitFor({ timeout: 10_000 });
      await shot("sheets-refused");
      await page.getByTestId("sheets-refusal").getByRole("button", { name: "Dismiss" }).click();

      // Renaming a data column is Clean's work: refused, and the header keeps its label.
      await typeInto(page, 0, col("city"), "Town");
      await page.getByTestId("sheets-refusal").filter({ hasText: 'Open Clean to rename "City".' }).waitFor({ timeout: 10_000 });
      await gridAtRest(page);
      await shot("sheets-rename-refused");
      await page.getByTestId("sheets-refusal").getByRole("button", { name: "Dismiss" }).click();
      expect((await rows(backend, name)).columns.includes("city"), "the column was renamed");

      // A computed column: the name in the slot header, the formula below it.
      const slot = before.columns.length;
      await typeInto(page, 0, slot, "double score");
      let built = await builds(page);
      await typeInto(page, 1, slot, `=B2*2`);
      await until("the computed column was not saved", async () => {
        const now = await rows(backend, name);
        const at = now.columns.indexOf("double score");
        if (at < 0) return now.columns;
        return now.rows.every((r) => (r[col("score")] === null ? r[at] === null : Math.abs(r[at] - r[col("score")] * 2) < 1e-9)) ? true : now.rows.slice(0, 3);
      });
      // The grid reloads to show the new column from the backend.
      await rebuilt(page, built);
      await shot("sheets-formula");

      // A paste of a two-by-two block into "agree" and "city": labels become their codes.
      await page.evaluate(() => navigator.clipboard.writeText("Agree\tParis\nNeutral\tRome"));
      await clickCell(page, 5, col("agree"));
      built = await builds(page);
      await page.keyboard.press("Control+V");
      await until("the pasted block was not saved", async () => {
        const now = await rows(backend, name);
        const got = [now.rows[4][col("agree")], now.rows[4][col("city")], now.rows[5][col("agree")], now.rows[5][col("city")]];
        return JSON.stringify(got) === JSON.stringify([4, "Paris", 3, "Rome"]) ? true : got;
      });
      await page.getByTestId("sheets-save-status").filter({ hasText: /^Saved/ }).waitFor({ timeout: 15_000 });
      await shot("sheets-pasted");

      // Recode from the column tools: every "Leeds" becomes "Leeds city". (The grid
      // reloads after the paste; the click waits for it.)
      await rebuilt(page, built);
      await clickCell(page, 3, col("city"));
      await page.getByRole("button", { name: "Recode City" }).click();
      const recode = page.getByRole("dialog", { name: "Recode City" });
      await recode.getByLabel("New value for Leeds").fill("Leeds city");
      await shot("sheets-recode");
      built = await builds(page);
      await recode.getByRole("button", { name: "Recode" }).click();
      await until("the recode was not saved", async () => {
        const now = await rows(backend, name);
        const cities = now.rows.map((r) => r[col("city")]);
        return cities.includes("Leeds city") && !cities.includes("Leeds") ? true : cities;
      });

      // Find and replace, plain text, with its count first (after the grid has reloaded).
      await rebuilt(page, built);
      await page.getByRole("button", { name: "Find and replace" }).click();
      const panel = page.getByRole("region", { name: "Find and replace" });
      const yorks = (await rows(backend, name)).rows.filter((r) => r[col("city")] === "York").length;
      await panel.getByPlaceholder("Text to find").fill("York");
      await panel.getByPlaceholder("Replacement text").fill("Jorvik");
      await panel.getByText(`This will change ${yorks} cells in 1 column.`).waitFor({ timeout: 10_000 });
      await shot("sheets-find-replace");
      built = await builds(page);
      await panel.getByRole("button", { name: "Replace" }).click();
      await until("the replacement was not saved", async () => {
        const cities = (await rows(backend, name)).rows.map((r) => r[col("city")]);
        return cities.filter((c) => c === "Jorvik").length === yorks && !cities.includes("York") ? true : cities;
      });
      await rebuilt(page, built);
      await shot("sheets-after-tools");

      // Leaving and coming back shows what was saved.
      await page.getByRole("link", { name: "Files" }).first().click();
      await page.waitForURL((url) => url.pathname.startsWith("/files"), { timeout: 30_000 });
      await page.evaluate((path) => {
        window.history.pushState({}, "", path);
        window.dispatchEvent(new PopStateEvent("popstate"));
      }, `/sheets/${encodeURIComponent(name)}`);
      await rebuilt(page, 0);
      await shot("sheets-reopened");
      const after = await rows(backend, name);
      expect(after.total_rows === before.total_rows, "rows were added or lost");
      expect(after.rows[0][col("score")] === 55.5 && after.rows[1][col("agree")] === 4, "the typed values did not stay");
    },
  },
  {
    name: "the grid in the dark theme: flag marks, codes on the clipboard, the new-column slot and a header edit",
    slug: "sheets-grid-look",
    async run({ page, base, backend, shot }) {
      const name = backend.seeded.datasets[0].display_name;
      const before = await rows(backend, name);
      const col = (c) => before.columns.indexOf(c);
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
      await page.emulateMedia({ colorScheme: "dark" });
      await openSheets(page, base, name);
      await page.getByRole("button", { name: /^Review 1 flagged value in Score in Clean$/ }).waitFor({ timeout: 30_000 });
      await gridAtRest(page);
      await shot("sheets-dark");

      // Cells take the page's dark surface.
      const box = await sheetBox(page);
      const cell = await pixel(page, box.x + 46 + col("city") * 120 + 90, box.y + 24 + 4 * 24 + 6);
      expect(cell.every((v) => v < 60), `a cell is not dark: ${cell}`);
      // The flagged score of the third data row carries a red corner mark.
      // The lines above the grid (the flagged values, the column tools) can still come and
      // move it down: the grid is measured again and the cell's top-right corner looked at
      // until the mark shows there.
      let corner = [];
      const red = () => corner[0] > 150 && corner[1] < 110;
      await waitFor(async () => {
        const at = await sheetBox(page);
        corner = await reddest(page, at.x + 46 + (col("score") + 1) * 120 - 10, at.y + 24 + 3 * 24 - 4, 10, 12);
        return red();
      }, 15_000, "the flag mark").catch(() => {});
      expect(red(), `no flag mark in the corner: ${corner}`);

      // A coded cell shows its label but copies as its code.
      await page.evaluate(() => navigator.clipboard.writeText(""));
      await clickCell(page, 2, col("agree"));
      await page.keyboard.press("Control+C");
      let copied = "";
      await waitFor(async () => (copied = await page.evaluate(() => navigator.clipboard.readText())) !== "", 10_000, "the copy").catch(() => {});
      const code = String(before.rows[1][col("agree")]);
      expect(copied.trim() === code, `the clipboard holds ${JSON.stringify(copied)}, not the code ${code}`);
      // The copied cell's border moves until the copy is let go, as Escape does.
      await painted(page);
      await shot("sheets-after-copy");
      await page.keyboard.press("Escape");

      // A filter on the data is kept when the grid is rebuilt after the next save.
      await clickCell(page, 1, col("city"));
      await page.keyboard.press("Control+Shift+L");
      await gridAtRest(page);
      await shot("sheets-filter-set");

      // Confirming the slot header empty changes nothing; typing a name needs no clearing.
      const slot = before.columns.length;
      // The cell editor's caret blinks: the grid is never at rest while it is open.
      await clickCell(page, 0, slot, { double: true });
      await painted(page);
      await shot("sheets-slot-editor");
      await page.keyboard.press("Enter");
      await gridAtRest(page);
      expect((await page.getByTestId("sheets-refusal").count()) === 0, "an empty slot name was refused or saved");
      await clickCell(page, 0, slot, { double: true });
      await painted(page);
      await page.keyboard.type("half score", { delay: 20 });
      await page.keyboard.press("Enter");
      await gridAtRest(page);
      const built = await builds(page);
      await typeInto(page, 1, slot, "=B2/2");
      await until("the computed column was not saved under its typed name", async () => {
        const now = await rows(backend, name);
        return now.columns.includes("half score") ? true : now.columns;
      });
      await rebuilt(page, built);
      await shot("sheets-filter-kept");

      // A header edit confirmed with Enter leaves the grid where it was.
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, 240);
      await gridAtRest(page);
      await shot("sheets-scrolled");
      // The flagged third data row has left the view; it must not come back.
      const flaggedShown = async () => {
        const now = await sheetBox(page);
        const p = await pixel(page, now.x + 46 + col("score") * 120 + 20, now.y + 24 + 3 * 24 + 12);
        return p[0] - p[1] > 12;
      };
      expect(!(await flaggedShown()), "the wheel did not scroll the grid");
      await clickCell(page, 0, col("city"), { double: true });
      await page.keyboard.type("Town", { delay: 20 });
      await page.keyboard.press("Enter");
      await page.getByTestId("sheets-refusal").filter({ hasText: "Open Clean to rename" }).waitFor({ timeout: 10_000 });
      await gridAtRest(page);
      await shot("sheets-header-enter");
      expect(!(await flaggedShown()), "the grid jumped back to the top after Enter on a header");

      // A paste from the context menu without clipboard permission says how to paste instead.
      await page.getByTestId("sheets-refusal").getByRole("button", { name: "Dismiss" }).click();
      await page.context().clearPermissions();
      const grid = await sheetBox(page);
      await page.mouse.click(grid.x + 46 + col("city") * 120 + 60, grid.y + 24 + 2 * 24 + 12, { button: "right" });
      await page.getByText("Paste", { exact: true }).first().click();
      await page.getByText("Paste from the menu isn't allowed here. Use Ctrl+V instead.").waitFor({ timeout: 10_000 });
      await shot("sheets-menu-paste");
      expect((await rows(backend, name)).rows.length === before.rows.length, "the menu paste changed the rows");

      // Switching the page to light rebuilds the grid in light colours.
      const dark = await builds(page);
      await page.emulateMedia({ colorScheme: "light" });
      await rebuilt(page, dark);
      const light = await sheetBox(page);
      const lit = await pixel(page, light.x + 46 + col("city") * 120 + 100, light.y + 24 + 4 * 24 + 6);
      await shot("sheets-light-again");
      expect(lit.every((v) => v > 200), `a cell is not light after the switch: ${lit}`);
    },
  },
];
