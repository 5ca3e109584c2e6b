// The Clean page's checks on a small vitals file with one implausible row and one repeated
// row: an automatic-check finding goes to its row in the grid, and the repeated rows'
// problem opens Quick Clean with duplicate removal chosen.
import { expect, go, pastConsent } from "../steps.mjs";

export const seed = { project: "Checks trial", datasets: ["data/checks_vitals.csv"] };

export const idleOnly = true;

export const scenarios = [
  {
    name: "an automatic check goes to its row, and repeated rows open Quick Clean",
    slug: "clean-checks",
    async run({ page, base, shot }) {
      await page.goto(`${base}/`);
      await pastConsent(page, page.getByRole("button", { name: /^Checks trial/ }));
      await page.getByRole("button", { name: /^Checks trial/ }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await go(page, "/janitor");
      await page.getByRole("grid").waitFor({ timeout: 30_000 });
      const meanings = page.getByRole("button", { name: "Skip for now" });
      if (await meanings.isVisible()) await meanings.click();

      await page.getByRole("tab", { name: "Automatic checks" }).click();
      const checks = page.getByRole("region", { name: "Automatic checks" });
      const finding = checks.getByTestId("deepscan-finding").filter({ hasText: "Row 37 is unusual" });
      await finding.waitFor({ timeout: 60_000 });
      await finding.getByRole("button", { name: "Show the row" }).click();
      await finding.getByText("251").waitFor();
      await shot("clean-checks-finding");
      await finding.getByRole("button", { name: "Go to row 37" }).click();

      expect((await page.getByRole("tab", { name: "Make changes" }).getAttribute("aria-selected")) === "true", "back on Make changes");
      const row = page.locator('.janitor-grid tr[data-row="36"]');
      await row.and(page.locator(".marked")).waitFor({ timeout: 15_000 });
      const cell = row.locator("td.marked");
      expect((await cell.count()) === 1, "one cell of the row is highlighted");
      const text = (await cell.textContent()) ?? "";
      expect(["251", "19.5", "199", "23"].includes(text.trim()), `the highlighted cell is one of the row's flagged values: ${text}`);
      expect(await page.getByText(/Showing rows \d+ to \d+/).isVisible(), "the grid moved to the row");
      await shot("clean-checks-row");

      await page.getByRole("tab", { name: "Data problems" }).click();
      const problem = page.getByTestId("data-problem").filter({ hasText: /repeats an earlier row/ });
      await problem.waitFor({ timeout: 30_000 });
      await problem.getByRole("button", { name: "Fix" }).click();
      const dialog = page.getByTestId("quick-clean-dialog");
      await dialog.waitFor();
      expect(await dialog.getByRole("checkbox", { name: /Remove duplicate rows/ }).isChecked(), "duplicate removal is chosen");
      await shot("clean-checks-quick-clean");
    },
  },
];
