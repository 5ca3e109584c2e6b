// A board on a small ward file: a bar chart, a key number and a table render from the
// rows; a note added through "Add" moves, resizes, is removed and comes back with Undo;
// the board kept after a reload holds the note where it was put.
import { readFileSync } from "node:fs";
import { expect, openNav, openProject } from "../steps.mjs";

export const seed = { project: "Dashboard study", datasets: ["data/ward_waits.csv"] };

async function openDashboards(page, base) {
  // Patterns the background work found since the project was last opened may be
  // offered first; whether any were is a matter of timing, so the offer is passed by.
  await openProject(page, base, "Dashboard study");
  await openNav(page, "Dashboards");
}

export const scenarios = [
  {
    name: "A board renders its panels from the rows; a note is added, moved, resized, removed and restored",
    slug: "dashboards-board",
    async run({ page, base, backend, shot }) {
      const projects = (await backend.api("/projects")).data;
      const project = (Array.isArray(projects) ? projects : projects.projects).find((p) => p.name === "Dashboard study");
      await backend.api("/dashboards", {
        method: "POST",
        body: {
          project_id: project.id,
          name: "Ward board",
          panels: [
            { title: "Patients by ward", chart: { dataset_name: "ward_waits", chart_type: "bar", x: "ward", y: null, agg: "count", opts: {} }, layout: { w: 8, h: 4 } },
            { kind: "number", title: "Average wait", number: { dataset_name: "ward_waits", column: "wait", stat: "mean", label: "Average wait" }, layout: { w: 4, h: 2 } },
            { kind: "table", title: "Wait and ward", table: { dataset_name: "ward_waits", columns: ["wait", "ward"] }, layout: { w: 6, h: 4 } },
          ],
        },
      });
      await openDashboards(page, base);
      // The dataset's own Overview is built by the background queue after the import and opens
      // first; the queue waits for a pause unless the user runs it now.
      const overview = page.getByRole("heading", { name: /^Overview: ward_waits/ });
      const runNow = page.getByRole("button", { name: "Run now" });
      await overview.or(runNow).first().waitFor({ timeout: 30_000 });
      if (await runNow.isVisible()) await runNow.click();
      await overview.waitFor({ timeout: 90_000 });
      await page.getByRole("region", { name: "Headline numbers" }).waitFor({ timeout: 30_000 });
      await page.getByText(/^Computed (in the background )?/).first().waitFor({ timeout: 30_000 });
      await shot("dashboards-overview");
      await page.getByRole("region", { name: "Missing data" }).scrollIntoViewIfNeeded();
      await shot("dashboards-overview-sections");
      await page.getByRole("combobox", { name: "Switch dashboard" }).selectOption({ label: "Ward board" });
      await page.getByRole("heading", { name: "Ward board" }).waitFor({ timeout: 30_000 });
      await page.getByRole("region", { name: "Patients by ward" }).locator("canvas, svg").first().waitFor({ timeout: 30_000 });
      await page.getByText(/Mean: [\d.,]+ · Median/).waitFor({ timeout: 10_000 });
      await shot("dashboards-board");

      await page.getByRole("button", { name: "Add", exact: true }).click();
      await page.getByRole("button", { name: /Text note/ }).click();
      await page.getByLabel("Title (optional)").fill("Reading");
      await page.getByRole("textbox", { name: "Note" }).fill("Ward B waits longest <b>even after</b> the change.");
      await page.getByRole("dialog").getByRole("button", { name: "Add", exact: true }).click();
      await page.getByText("Ward B waits longest <b>even after</b> the change.").waitFor({ timeout: 15_000 });

      await page.getByRole("button", { name: "Move panel earlier: Reading" }).click();
      await page.getByText("Moved Reading to position 3 of 4.").waitFor({ timeout: 15_000 });
      // The focus stays with the moved panel's button, so the keyboard user can move it again.
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Move panel earlier: Reading", null, { timeout: 10_000 });
      await page.getByRole("combobox", { name: "Panel size: Reading" }).selectOption("12");
      await page.getByText("Reading is now Full width.").waitFor({ timeout: 15_000 });
      await page.getByRole("button", { name: "Remove panel: Reading" }).click();
      await page.getByRole("dialog", { name: "Remove this panel?" }).getByRole("button", { name: "Remove" }).click();
      await page.waitForFunction(() => document.activeElement?.tagName === "H3" && document.activeElement.textContent === "Wait and ward", null, { timeout: 10_000 });
      await page.getByRole("button", { name: "Undo" }).click({ timeout: 15_000 });
      await page.getByRole("region", { name: "Reading" }).waitFor({ timeout: 15_000 });
      await shot("dashboards-note-restored");

      // An indicator's column is picked from those an average can be taken of.
      await page.getByRole("button", { name: "Add indicator" }).click();
      await page.getByRole("textbox", { name: "Name" }).fill("Average wait");
      await page.getByRole("region", { name: "Indicators" }).getByRole("combobox", { name: "Column" }).selectOption("wait", { timeout: 15_000 });
      await page.getByRole("spinbutton", { name: "Baseline" }).fill("30");
      await page.getByRole("spinbutton", { name: "Target" }).fill("10");
      await page.getByRole("combobox", { name: "Direction" }).selectOption("down_is_good");
      await page.getByRole("button", { name: "Save indicator" }).click();
      await page.getByRole("region", { name: "Indicators" }).getByRole("cell", { name: /^Average wait/ }).waitFor({ timeout: 15_000 });
      await page.getByRole("region", { name: "Indicators" }).getByText("In progress").waitFor({ timeout: 15_000 });
      await shot("dashboards-indicator");

      // A board filter narrows the dataset's own panels, each saying so, and the export follows it.
      await backend.api("/scope/ward_waits", { method: "PUT", body: { conditions: [{ column: "ward", op: "eq", value: "B" }] } });
      await openDashboards(page, base);
      await page.getByRole("region", { name: "Reading" }).waitFor({ timeout: 30_000 });
      await page.getByText(/^Filter on: showing/).waitFor({ timeout: 15_000 });
      const bars = page.getByRole("region", { name: "Patients by ward" });
      await bars.getByText("Uses only the rows the board filter keeps: ward is B.", { exact: false }).waitFor({ timeout: 15_000 });
      await page.getByRole("region", { name: "Average wait" }).getByText(/^Uses only the rows the board filter keeps/).waitFor({ timeout: 15_000 });
      await shot("dashboards-filter");
      await page.getByRole("button", { name: "Export dashboard" }).click();
      await page.getByRole("button", { name: "PDF" }).click();
      const download = page.waitForEvent("download", { timeout: 60_000 });
      await page.getByRole("dialog").getByRole("button", { name: "Export dashboard" }).click({ timeout: 30_000 });
      const pdf = await download;
      expect(pdf.suggestedFilename() === "Ward_board_dashboard.pdf", `the PDF is named ${pdf.suggestedFilename()}`);
      const head = readFileSync(await pdf.path()).subarray(0, 5).toString("latin1");
      expect(head === "%PDF-", `the export starts with ${head}`);
      await page.getByRole("button", { name: "Clear filter" }).first().click();
      await page.getByText(/^Filter on: showing/).waitFor({ state: "detached", timeout: 15_000 });

      // Back to the page from the start: the board keeps what was arranged.
      await openDashboards(page, base);
      await page.getByRole("region", { name: "Reading" }).waitFor({ timeout: 30_000 });
      const boards = (await backend.api(`/dashboards?project_id=${project.id}`)).data;
      const board = (await backend.api(`/dashboards/${boards.find((b) => b.name === "Ward board").id}`)).data;
      const order = board.panels.map((p) => p.title);
      expect(order.join("|") === "Patients by ward|Average wait|Reading|Wait and ward", `the order kept is ${order.join(", ")}`);
      expect(board.panels[2].layout.w === 12, `the note is ${board.panels[2].layout.w} wide`);
    },
  },
];
