// An existing install whose user agreed to an earlier version of the Terms:
// they may look at their data read-only first, then review and agree.
import { expect } from "../steps.mjs";

export const seed = { project: "Field survey", datasets: ["longley"], termsVersion: "2025-01" };
export const idleOnly = true;

// Its screens stand on the moving backdrop (see run.mjs on `reducedMotion`).
export const reducedMotion = true;

export const scenarios = [
  {
    name: "an existing install defers the Terms, works read-only, then agrees",
    slug: "terms-existing",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      await page.getByTestId("terms-gate").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Not now, open my data read-only" }).click();
      const banner = page.getByTestId("terms-read-only-banner");
      await banner.getByText("ORVEN is read-only until you agree to the Terms of Use").waitFor({ timeout: 15_000 });
      await page.getByRole("button", { name: /^Field survey/ }).waitFor({ timeout: 15_000 });
      await shot("terms-read-only-projects");
      // Reading still works; new work is refused by the backend itself.
      const reply = await fetch(`${backend.url}/projects`, {
        method: "POST",
        headers: { "X-ORVEN-Token": (await backend.api("/system/token")).data.token, "Content-Type": "application/json" },
        body: JSON.stringify({ name: "Not yet" }),
      });
      expect(reply.status === 402, `creating a project answered ${reply.status}`);

      await banner.getByRole("button", { name: "Review and agree" }).click();
      await page.getByTestId("terms-gate").waitFor();
      await page.getByRole("checkbox").check();
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByRole("button", { name: /^Field survey/ }).waitFor({ timeout: 15_000 });
      expect((await banner.count()) === 0, "the read-only note stayed after agreeing");
      await shot("terms-agreed-projects");
    },
  },
];
