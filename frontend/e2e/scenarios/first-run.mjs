// A new install's own road to its first project: the Terms accepted (through
// the API; their screen is tested on its own), the usage-data question, the
// first-run screen and skipping the set-up.
import { waitFor } from "../harness.mjs";
import { acceptTerms, expect } from "../steps.mjs";

export const asksConsent = true;

// Its screens stand on the moving backdrop (see run.mjs on `reducedMotion`).
export const reducedMotion = true;

export const scenarios = [
  {
    name: "a new install answers the usage question, skips set-up and creates a project",
    slug: "first-run-skip",
    async run({ page, base, backend, shot }) {
      await acceptTerms(backend);
      await page.goto(`${base}/`);
      const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
      await consent.waitFor({ timeout: 30_000 });
      await consent.getByText("What we never receive").waitFor();
      await shot("first-run-consent");
      await consent.getByRole("button", { name: "Continue" }).click();

      await page.getByRole("heading", { name: "Fresh start" }).waitFor({ timeout: 15_000 });
      const stored = (await backend.api("/settings/telemetry")).data;
      expect(stored.consent_at && stored.consent_stale === false, `consent stored as ${JSON.stringify(stored)}`);
      expect(stored.enabled === false, "an unticked box must share nothing");
      await shot("first-run");
      // Words set straight on the moving backdrop carry a halo of its colour, so its
      // threads never run through them; the card's own text needs none.
      const halo = (locator) => locator.evaluate((el) => getComputedStyle(el).textShadow);
      expect((await halo(page.getByText("Your data, explored on your own computer."))) !== "none", "the tagline lies bare on the backdrop");
      expect((await halo(page.getByRole("heading", { name: "Fresh start" }))) === "none", "the card's text carries the backdrop's halo");

      await page.getByRole("button", { name: "Skip setup →" }).click();
      await page.getByRole("dialog", { name: "Skip setup?" }).waitFor();
      await shot("first-run-skip-dialog");
      await page.getByRole("button", { name: "Yes, skip" }).click();
      await page.getByRole("button", { name: "Go to Projects" }).click({ timeout: 15_000 });
      await page.getByRole("heading", { name: "Projects" }).waitFor({ timeout: 15_000 });
      // The page tells the backend without waiting for its answer, and moves on at once.
      await waitFor(async () => (await backend.api("/system/first-run")).data.first_run === false, 15_000, "the backend to stop counting a first run");

      await page.getByRole("button", { name: "New project" }).click({ timeout: 15_000 });

      await page.getByLabel("Project name").fill("Household survey");
      await page.getByRole("button", { name: "Create project" }).click();
      await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
      await shot("first-run-project");
      const projects = (await backend.api("/projects")).data.map((p) => p.name);
      expect(projects.includes("Household survey"), `projects are ${projects.join(", ")}`);

      // A reload neither asks again nor goes back to the first-run screen.
      await page.reload();
      await page.getByText("Household survey").first().waitFor({ timeout: 30_000 });
      expect((await page.getByRole("dialog", { name: "Help improve ORVEN" }).count()) === 0, "the usage question came back");
    },
  },
];
