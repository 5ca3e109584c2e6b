// Steps the scenarios share: a plain check, the way into a project and to its pages,
// and the Terms and usage-data question of a new install.
//
// The harness answers the usage-data question (nothing shared) before the page opens,
// as a seeded folder has it, so a scenario never meets the question by chance; the
// files that test it say `export const asksConsent = true` and answer it here.

export function expect(cond, message) {
  if (!cond) throw new Error(message);
}

/**
 * Waits for a backend job to end and answers its record; a job that failed or was
 * cancelled, or that is still waiting or running after `timeout` ms, fails the scenario
 * with its record. A busy machine makes jobs slower, not different: the limit only
 * catches a job that stopped.
 */
export async function jobEnded(backend, jobId, { timeout = 180_000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const job = (await backend.api(`/jobs/${jobId}`)).data;
    if (job.status === "complete") return job;
    expect(job.status === "pending" || job.status === "running", `job ${jobId} ended ${JSON.stringify(job)}`);
    expect(Date.now() < end, `job ${jobId} still ${job.status} after ${timeout / 1000} s: ${JSON.stringify(job)}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** Agrees to the current Terms through the API (their screen is tested on its own). */
export async function acceptTerms(backend) {
  const status = await backend.api("/legal/status");
  await backend.api("/legal/accept", {
    method: "POST",
    body: { version: status.data.current_version, age_confirmed: true },
  });
}

/** Answers the usage-data question with its box unticked (in files that ask it). */
export async function answerConsent(page) {
  await page.getByRole("dialog", { name: "Help improve ORVEN" }).getByRole("button", { name: "Continue" }).click({ timeout: 30_000 });
}

/** A new install's page, with the Terms agreed through the API. */
export async function openPastConsent(page, base, backend) {
  await acceptTerms(backend);
  await page.goto(`${base}/`);
}

/** Waits for `ready` (a locator) on a page just opened. */
export async function pastConsent(page, ready) {
  await ready.waitFor({ timeout: 30_000 });
}

/** Moves to `path` inside the page, as its own links do, without loading it again. */
export async function go(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, "", to);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

/** The button of the project `name` on the projects list (its card, or "Resume <name>"). */
export function projectButton(page, name, { resume = false } = {}) {
  const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return page.getByRole("button", { name: resume ? `Resume ${name}` : new RegExp(`^${escaped}`) });
}

/**
 * Opens the project `name` from the projects list (with `resume`, through its "Resume"
 * button); answers once its main navigation shows. A project opened again may first
 * offer the patterns found since the last visit: that offer is skipped.
 */
export async function openProject(page, base, name, options) {
  await page.goto(`${base}/`);
  await projectButton(page, name, options).click({ timeout: 30_000 });
  const nav = page.getByRole("navigation", { name: "Main navigation" });
  const sinceVisit = page.getByRole("status").filter({ hasText: "since your last visit" }).getByRole("button", { name: "Skip →" });
  await nav.or(sinceVisit).first().waitFor({ timeout: 30_000 });
  if (await sinceVisit.isVisible()) await sinceVisit.click();
  await nav.waitFor({ timeout: 30_000 });
}

/** Follows the main navigation's link to `name` ("Statistics", "Predict", ...). */
export async function openNav(page, name) {
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name }).click({ timeout: 15_000 });
}

const skippingMeanings = new WeakSet();
/**
 * The column-meanings question may open whenever a dataset is read; from now on, on
 * this page, it is skipped whenever it stands in the way of the scenario's next step.
 */
export async function skipMeanings(page) {
  if (skippingMeanings.has(page)) return;
  skippingMeanings.add(page);
  const dialog = page.getByRole("dialog", { name: "What do these columns mean?" });
  await page.addLocatorHandler(dialog, async () => {
    await dialog.getByRole("button", { name: "Skip for now" }).click();
  });
}

/** The project's Statistics page, its variable table drawn. */
export async function openStatistics(page, base, project) {
  await openProject(page, base, project);
  await openNav(page, "Statistics");
  await page.getByRole("table", { name: /^Variable statistics table/ }).waitFor({ timeout: 60_000 });
}

/** The project's Statistics page on its Statistical Tests tab, "Help me pick" shown. */
export async function openStatisticsTests(page, base, project) {
  await openStatistics(page, base, project);
  await page.getByRole("tab", { name: "Statistical Tests" }).click();
  await page.getByRole("region", { name: "Help me pick" }).waitFor({ timeout: 20_000 });
}

/** Settings on the tab named `tab`, with the project open. */
export async function openSettingsTab(page, base, project, tab) {
  await openProject(page, base, project);
  await page.goto(`${base}/settings`);
  await page.getByRole("tab", { name: tab }).click({ timeout: 20_000 });
}

/**
 * Waits until what the canvases of `canvases` (a locator) show has come to rest: the
 * same pixels over a few animation frames in a row, counted from the next frame. For a
 * drawing the page makes on its own schedule (a chart, the spreadsheet's grid) before it
 * is read or photographed.
 */
export async function drawn(canvases, { frames = 3, timeout = 30_000 } = {}) {
  await canvases.first().waitFor({ timeout });
  await canvases.evaluateAll(
    (els, [still, ms]) =>
      new Promise((resolve, reject) => {
        const end = performance.now() + ms;
        let last = null;
        let same = 0;
        const look = () => {
          const now = els.map((c) => c.toDataURL()).join("|");
          same = now === last ? same + 1 : 0;
          last = now;
          if (same >= still) return resolve();
          if (performance.now() > end) return reject(new Error("the drawing kept changing"));
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }),
    [frames, timeout],
  );
}

/** Waits until the page has painted twice: what its last change of state shows is on screen. */
export async function painted(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}
