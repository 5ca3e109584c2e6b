// Steps the scenarios share: a plain check, and the way a new install gets past
// the Terms and the usage-data question to its first-run screen.

export function expect(cond, message) {
  if (!cond) throw new Error(message);
}

/** Agrees to the current Terms through the API (their screen is tested on its own). */
export async function acceptTerms(backend) {
  const status = await backend.api("/legal/status");
  await backend.api("/legal/accept", {
    method: "POST",
    body: { version: status.data.current_version, age_confirmed: true },
  });
}

/** Answers the usage-data question with its box unticked. */
export async function answerConsent(page) {
  await page.getByRole("dialog", { name: "Help improve ORVEN" }).getByRole("button", { name: "Continue" }).click({ timeout: 30_000 });
}

/** A new install's page, with the Terms agreed and the usage-data question answered. */
export async function openPastConsent(page, base, backend) {
  await acceptTerms(backend);
  await page.goto(`${base}/`);
  await answerConsent(page);
}
