// The frame on a first launch: one backend on an empty data folder, shared by
// these scenarios in order.
import { readFileSync } from "node:fs";
import { expect, openPastConsent } from "../steps.mjs";

export const scenarios = [
  {
    name: "a first launch skips setup, creates a project and shows the frame",
    slug: "frame",
    async run({ page, base, backend, shot }) {
      const tokenRequests = [];
      page.on("request", (r) => {
        if (r.url().endsWith("/system/token")) tokenRequests.push(r.url());
      });
      await openPastConsent(page, base, backend);
      await page.getByRole("button", { name: "Skip setup →" }).click({ timeout: 30_000 });
      await page.getByRole("button", { name: "Yes, skip" }).click();
      await page.getByRole("button", { name: "Go to Projects" }).click();
      await page.getByRole("heading", { name: "Projects" }).waitFor({ timeout: 15_000 });
      expect(tokenRequests.length >= 1, "the page never asked for the session token");
      await page.getByRole("button", { name: "New project" }).click({ timeout: 15_000 });
      await page.getByLabel("Project name").fill("Field survey");
      await page.getByRole("button", { name: "Create project" }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await page.getByText("0 files").waitFor();
      expect((await page.title()).startsWith("ORVEN - "), `unexpected title ${await page.title()}`);
      await shot("frame");

      await page.getByRole("link", { name: "Statistics" }).click();
      await page.getByText("No files in this project yet").waitFor();
      await page.getByRole("link", { name: "Settings" }).click();
      await page.getByRole("tab", { name: "General" }).waitFor();
      expect((await page.title()) === "ORVEN - Settings - Field survey", `title was ${await page.title()}`);

      await page.getByRole("button", { name: "Collapse sidebar" }).click();
      await page.getByRole("button", { name: "Expand sidebar" }).waitFor();
      await shot("frame-collapsed");
    },
  },
  {
    name: "a system in dark mode gets the dark theme from the first paint on",
    slug: "dark",
    async run({ page, base, shot }) {
      await page.emulateMedia({ colorScheme: "dark" });
      await page.goto(`${base}/`);
      await page.getByRole("heading", { name: "Projects" }).waitFor({ timeout: 30_000 });
      const dark = await page.evaluate(() => document.documentElement.classList.contains("dark"));
      expect(dark, "the root element has no dark class");
      const firstPaint = await page.evaluate(() => document.getElementById("orven-first-paint"));
      expect(firstPaint === null, "the first-paint style is still there");
      await shot("projects-dark");
    },
  },
  {
    name: "the demo catalogue is served beside the page",
    slug: "manifest",
    async run({ page, base }) {
      const res = await page.goto(`${base}/demo/manifest.json`);
      const body = await res.body();
      const shipped = readFileSync(new URL("../../public/demo/manifest.json", import.meta.url));
      expect(body.equals(shipped), `the served manifest (${body.length} bytes) differs from the shipped one`);
      const doc = JSON.parse(body.toString());
      expect(doc.types.length === 5, "five demo data sets");
    },
  },
  {
    // Last: it stops the backend.
    name: "the sidebar says so when the backend goes away",
    slug: "offline",
    async run({ page, base, shot, stopBackend }) {
      await page.goto(`${base}/`);
      await page.getByRole("button", { name: /^Field survey/ }).click({ timeout: 30_000 });
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await stopBackend();
      // Coming back to the window makes the page check at once.
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await page.getByRole("status", { name: "Backend offline" }).waitFor({ timeout: 20_000 });
      await shot("backend-offline");
    },
  },
];
