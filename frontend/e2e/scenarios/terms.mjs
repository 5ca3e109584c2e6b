// A first launch on an empty data folder: the Terms of Use gate comes first,
// its documents open in a dialog, and agreeing lets the launch go on.
import { answerConsent, expect } from "../steps.mjs";

// Agreeing leads to the usage-data question: this file meets it unanswered.
export const asksConsent = true;

// Its screens stand on the moving backdrop (see run.mjs on `reducedMotion`).
export const reducedMotion = true;

export const scenarios = [
  {
    name: "a fresh install agrees to the Terms and goes on to set-up",
    slug: "terms-fresh",
    async run({ page, base, backend, shot }) {
      await page.goto(`${base}/`);
      const gate = page.getByTestId("terms-gate");
      await gate.waitFor({ timeout: 30_000 });
      // A first-time user has no read-only way in.
      expect((await page.getByRole("button", { name: "Not now, open my data read-only" }).count()) === 0, "a new user was offered read-only");
      const cont = page.getByRole("button", { name: "Continue" });
      expect(await cont.isDisabled(), "Continue works before the box is ticked");
      await shot("terms-gate");

      await page.getByRole("button", { name: "Privacy Policy" }).click();
      const dialog = page.getByTestId("legal-doc-dialog");
      await dialog.getByText("Version 2026-01").waitFor({ timeout: 10_000 });
      await dialog.getByRole("heading", { name: "What leaves this computer" }).waitFor();
      await shot("terms-privacy-policy");
      // A link inside a document opens the other document in the same dialog.
      await page.getByRole("button", { name: "Close" }).click();
      await page.getByRole("button", { name: "Terms of Use" }).first().click();
      await dialog.getByRole("button", { name: "AI Output Disclaimer" }).first().click();
      await dialog.getByRole("heading", { name: "AI Output Disclaimer" }).waitFor();
      await page.getByRole("button", { name: "Close" }).click();

      await page.getByRole("checkbox").check();
      await cont.click();
      // Agreed: the usage-data question comes next, then the first-run screen.
      await answerConsent(page);
      await page.getByRole("button", { name: "Skip setup →" }).waitFor({ timeout: 30_000 });
      const status = await backend.api("/legal/status");
      expect(status.data.accepted === true, "the backend did not record the agreement");
      await shot("terms-accepted-first-run");
    },
  },
];
