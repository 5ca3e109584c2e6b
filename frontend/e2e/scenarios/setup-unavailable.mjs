// A new install on a computer with no download source for the AI engine or the
// analysis components: the set-up's last step says ORVEN is ready to use rather than
// downloading, names what is missing in the words the skip question uses, and offers
// no "keep installing in the background".
import { expect, openPastConsent } from "../steps.mjs";

// Its screens stand on the moving backdrop (see run.mjs on `reducedMotion`).
export const reducedMotion = true;

export const scenarios = [
  {
    name: "set-up without download sources says ORVEN is ready and gives the skip question's advice",
    slug: "setup-unavailable",
    async run({ page, base, backend, shot }) {
      await openPastConsent(page, base, backend);
      await page.getByRole("button", { name: "Skip setup →" }).click({ timeout: 30_000 });
      const ask = page.getByRole("dialog", { name: "Skip setup?" });
      const skipAdvice = (await ask.textContent()) ?? "";
      await ask.getByRole("button", { name: "Continue setup" }).click();

      await page.getByRole("button", { name: "Get started →" }).click({ timeout: 15_000 });
      await page.getByRole("button", { name: "Continue with the recommended model →" }).click({ timeout: 60_000 });
      const card = page.locator(".setup-card");
      await card.getByRole("heading", { name: "ORVEN is ready to use" }).waitFor({ timeout: 60_000 });
      await card.getByText(/cannot be installed here/).first().waitFor();
      const text = (await card.textContent()) ?? "";
      for (const busy of ["Downloading", "keep installing", "while this installs"]) {
        expect(!text.includes(busy), `the step says "${busy}" while nothing installs: ${text}`);
      }
      // The same advice on both roads: the sentence on Chat the skip question gives.
      const chat = /Chat and AI answers stay off until a model is set up, which you can do anytime from Settings → AI and Chat\./;
      expect(chat.test(skipAdvice), `the skip question says: ${skipAdvice}`);
      expect(chat.test(text), `the set-up's last step says: ${text}`);
      await shot("setup-unavailable");
    },
  },
];
