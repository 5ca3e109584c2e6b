// A screening table against the real backend: the import notices a lab value kept
// as text because of its "haemolysed" entries, and chi-square on two 0/1 columns reads the
// table as a test against what it tests for (Altman and Bland's liver scans).
import { readFileSync } from "node:fs";
import { expect, jobEnded, openStatisticsTests } from "../steps.mjs";

const BACKEND = "http://127.0.0.1:8000";
const DATA = new URL("../data/liver_scans.csv", import.meta.url);
export const seed = { project: "Liver scans", datasets: [] };

/** Imports the file as the page's upload does, so the import's own checks run. */
async function uploadScans(backend) {
  const token = (await (await fetch(`${BACKEND}/system/token`)).json()).data.token;
  const form = new FormData();
  form.append("file", new Blob([readFileSync(DATA)]), "liver_scans.csv");
  form.append("project_id", backend.seeded.project.id);
  const res = await fetch(`${BACKEND}/janitor/upload`, { method: "POST", headers: { "X-ORVEN-Token": token }, body: form });
  const body = await res.json();
  expect(res.ok, `upload: ${JSON.stringify(body)}`);
  return (await jobEnded(backend, body.data.job_id)).result;
}

const openTests = (page, base) => openStatisticsTests(page, base, "Liver scans");

export const idleOnly = true;

export const scenarios = [
  {
    name: "a lab value kept as text is named, and chi-square on two 0/1 columns gives the screening figures",
    slug: "stats-screening",
    async run({ page, base, backend, shot }) {
      await uploadScans(backend);
      await openTests(page, base);
      await page.getByText(/^protein_level is stored as text, because some entries are not numbers/).waitFor({ timeout: 20_000 });
      await page.getByLabel("Test", { exact: true }).selectOption("chi2");
      await page.getByLabel("First category").selectOption("scan");
      await page.getByLabel("Second category").selectOption("pathology");
      await page.getByRole("button", { name: "Run chi-square test" }).click();
      const chi = page.getByRole("region", { name: "chi-square result" });
      await chi.waitFor({ timeout: 30_000 });
      // Altman and Bland (BMJ 1994) print sensitivity 0.895, specificity 0.628, PPV 0.878, NPV 0.667
      const aid = await chi.getByText(/^Reading scan as a test/).textContent();
      expect(aid.includes("sensitivity is 89.5%") && aid.includes("specificity is 62.8%"), `aid ${aid}`);
      const predictive = await chi.getByText(/^Read the other way/).textContent();
      expect(predictive.includes("87.8% of the 263 rows") && predictive.includes("66.7% of the 81 rows"), `aid ${predictive}`);
      // the 2x2 measures: odds ratio (231 x 54) / (32 x 27) = 14.44
      await chi.getByLabel('Which scan value is "exposed"?').selectOption("1");
      await chi.getByLabel("Which pathology value is the outcome?").selectOption("1");
      await chi.getByLabel("Study design").selectOption("cross_sectional");
      await chi.getByRole("button", { name: "Compute" }).click();
      await chi.getByText(/^Odds ratio: 14\.44 \(95% CI /).waitFor({ timeout: 30_000 });
      await chi.getByText(/^Reading scan as a test/).scrollIntoViewIfNeeded();
      await shot("stats-screening-aids");
      await page.getByText(/^protein_level is stored as text/).scrollIntoViewIfNeeded();
      await shot("stats-stored-as-text");
    },
  },
];
