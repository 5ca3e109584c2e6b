// Steps shared by the runs that train a quick model on the shipped diabetes data of
// the "Clinic study" project.

export async function pastConsent(page, ready) {
  const consent = page.getByRole("dialog", { name: "Help improve ORVEN" });
  await consent.or(ready).first().waitFor({ timeout: 30_000 });
  if (await consent.isVisible()) await consent.getByRole("button", { name: "Continue" }).click();
  await ready.waitFor({ timeout: 30_000 });
}

// The column-meanings question may open once the dataset is read; it waits.
export async function skipMeanings(page) {
  const skip = page.getByRole("dialog", { name: "What do these columns mean?" }).getByRole("button", { name: "Skip for now" });
  await skip.waitFor({ timeout: 5_000 }).catch(() => {});
  if (await skip.isVisible().catch(() => false)) await skip.click();
}

export async function openClinicStudy(page, base) {
  await page.goto(`${base}/`);
  await pastConsent(page, page.getByRole("button", { name: /^Clinic study/ }));
  await page.getByRole("button", { name: /^Clinic study/ }).click();
  await skipMeanings(page);
}

export async function openPredict(page, base) {
  await openClinicStudy(page, base);
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Predict" }).click({ timeout: 15_000 });
  await page.getByRole("heading", { name: "Predict", level: 1 }).first().waitFor({ timeout: 30_000 });
  await skipMeanings(page);
}

/** Chooses `target` as what to predict, marking it as an outcome first when asked. */
export async function chooseTargetOutcome(page) {
  const mark = page.getByRole("listitem").filter({ hasText: /^target is not marked as an outcome/ }).getByRole("button", { name: "Mark as outcome" });
  if (await page.getByText("Not seeing the column you want?").isVisible().catch(() => false)) {
    const more = page.getByRole("button", { name: /^Show \d+ columns$/ });
    if (await more.isVisible().catch(() => false)) await more.click();
    if (await mark.isVisible().catch(() => false)) await mark.click();
  }
  await page.getByRole("combobox", { name: "What do you want to predict?" }).selectOption("target", { timeout: 20_000 });
  await page.getByRole("button", { name: "Next", exact: true }).click();
}

/** From the chosen outcome on: the proposed set-up taken as it is, then a quick model to its report. */
export async function startQuickModel(page) {
  await page.getByText(/ORVEN (uses|selected)/).waitFor({ timeout: 60_000 });
  await page.getByRole("button", { name: "Next", exact: true }).click();
  await page.getByRole("button", { name: "Start", exact: true }).click();
  await page.getByTestId("quick-report").waitFor({ timeout: 180_000 });
}
