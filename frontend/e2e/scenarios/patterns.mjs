// The Patterns page on a small file with one planted group (region "south" with a
// dose of 6 or more scores higher) and two columns that move together (visits and
// spend): a discovery run finds the group, "Analyse this group →" sets it as the
// filter and opens Statistics, the Pairs tab lists the pair with a chart and a
// note, and the Map draws the link, focuses on a column and opens a link picked by
// the pointer. A file merged from two files marks each column on the Map with the
// shape of the file it came from. Without a declared outcome, the Groups tab asks which
// column to explain.
import { expect, jobEnded, pastConsent } from "../steps.mjs";

export const seed = { project: "Patterns study", datasets: ["data/patterns_trial.csv"] };

async function openPatterns(page, base) {
  await page.goto(`${base}/`);
  await pastConsent(page, page.getByRole("button", { name: /^Patterns study/ }));
  await page.getByRole("button", { name: /^Patterns study/ }).click();
  await page.getByRole("navigation", { name: "Main navigation" }).getByRole("link", { name: "Patterns" }).click({ timeout: 15_000 });
  await page.getByRole("tab", { name: "Groups" }).waitFor({ timeout: 30_000 });
}

async function prepare(backend) {
  const name = "patterns_trial";
  await backend.api("/janitor/columns/batch", {
    method: "POST",
    body: { dataset_name: name, classifications: { score: "outcome", region: "collected", dose: "collected", tier: "collected", visits: "collected", spend: "collected" } },
  });
  await backend.api("/enrichment/enqueue", { method: "POST", body: { dataset_name: name, job_types: ["insight_discovery"] } });
  await backend.api("/enrichment/process", { method: "POST", body: { max_jobs: 10 } });
}

// Background work gives way to the user's own; the pair scan is asked for again
// until it has run.
export async function pairsScanned(backend) {
  for (let i = 0; i < 60; i++) {
    await backend.api("/enrichment/enqueue", { method: "POST", body: { dataset_name: "patterns_trial", job_types: ["insight_discovery"] } });
    await backend.api("/enrichment/process", { method: "POST", body: { max_jobs: 10 } });
    const reply = await backend.api("/insights?dataset_name=patterns_trial");
    if (reply.data.insights.some((p) => p.col_a)) return;
    await new Promise((r) => setTimeout(r, 1000));
  }
  throw new Error("the pair scan never ran");
}

/** The automatic group search, run again until its result answers `done`. */
async function automaticResult(backend, done) {
  for (let i = 0; i < 60; i++) {
    await backend.api("/enrichment/enqueue", { method: "POST", body: { dataset_name: "patterns_trial", job_types: ["signal_discovery"] } });
    await backend.api("/enrichment/process", { method: "POST", body: { max_jobs: 10 } });
    const reply = await backend.api("/signal/discover/cached?dataset_name=patterns_trial");
    if (done(reply.data)) return;
    await new Promise((r) => setTimeout(r, 1000));
  }
  throw new Error("the automatic group search never answered");
}

export const scenarios = [
  {
    name: "without a declared outcome the Groups tab asks which column to explain, at the simple level, and finds the planted group",
    slug: "patterns-no-outcome",
    async run({ page, base, backend, shot }) {
      await backend.api("/janitor/columns/batch", {
        method: "POST",
        body: { dataset_name: "patterns_trial", classifications: { score: "collected", region: "collected", dose: "collected", tier: "collected", visits: "collected", spend: "collected" } },
      });
      await automaticResult(backend, (d) => d?.status === "done" && d.meta?.note === "no_eligible_target");
      await openPatterns(page, base);
      await page.getByText(/No outcome-like column was found automatically\. Choose the column/).waitFor({ timeout: 60_000 });
      await page.getByRole("combobox", { name: "Outcome to explain" }).selectOption("score");
      await page.getByRole("button", { name: "Search patterns" }).click();
      await page.getByText(/p-values adjusted for [\d,]+ subgroups searched/).waitFor({ timeout: 120_000 });
      const when = await page.locator(".signal-when").first().textContent();
      expect(/region = south/.test(when) && /dose ≥/.test(when), `the top group reads ${when}`);
      await shot("patterns-chosen-outcome");
    },
  },
  {
    name: "Patterns finds the planted group, and Analyse this group filters to exactly its rows",
    slug: "patterns-groups",
    async run({ page, base, backend, shot }) {
      await prepare(backend);
      await openPatterns(page, base);
      await page.getByRole("button", { name: /^(Run Discovery|Re-run analysis)$/ }).click({ timeout: 30_000 });
      await page.getByText(/p-values adjusted for [\d,]+ subgroups searched/).waitFor({ timeout: 120_000 });
      const when = await page.locator(".signal-when").first().textContent();
      expect(/region = south/.test(when) && /dose ≥/.test(when), `the top group reads ${when}`);
      await shot("patterns-group-card");
      await page.getByRole("button", { name: "Analyse this group →" }).first().click();
      await page.waitForURL(/\/describe/, { timeout: 30_000 });
      const scope = (await backend.api("/scope/patterns_trial")).data;
      expect(scope.active && scope.conditions.length === 2, `scope ${JSON.stringify(scope)}`);
      await backend.api(`/scope/patterns_trial`, { method: "DELETE" });
    },
  },
  {
    name: "Pairs lists the linked columns with a chart and a note; the Map draws the link and focuses on a column",
    slug: "patterns-pairs-map",
    async run({ page, base, backend, shot }) {
      await pairsScanned(backend);
      await openPatterns(page, base);
      await page.getByRole("tab", { name: "Pairs" }).click();
      await page.getByText(/correlation between visits and spend/).waitFor({ timeout: 30_000 });
      const card = page.locator("article").filter({ hasText: /correlation between visits and spend/ });
      await card.getByRole("button", { name: "▸ show chart" }).click();
      // The chart is drawn (the card's own icon is an svg too, so look inside the chart).
      await card.locator(".signals-pair-chart").locator("canvas, svg").first().waitFor({ timeout: 30_000 });
      await card.getByRole("button", { name: "Add a note" }).click();
      await card.getByPlaceholder("What do you make of this?").fill("Spend follows visits.");
      await card.getByRole("button", { name: "Save" }).click();
      await card.getByText("Your note").waitFor({ timeout: 15_000 });
      await shot("patterns-pairs");
      await page.getByRole("tab", { name: "Map" }).click();
      await page.getByRole("group", { name: "Map of linked columns" }).waitFor({ timeout: 30_000 });
      await page.getByRole("combobox", { name: /Focus on/ }).selectOption("spend");
      const status = await page.getByText(/^spend: \d+ links? shown/).textContent();
      expect(status.startsWith("spend: "), `status line ${status}`);
      // The pointer over the middle of a link picks it; a click opens its details.
      const link = page.locator("g.signals-map-link").filter({ has: page.locator("line") }).first();
      const box = await link.locator("line").first().boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.locator("g.signals-map-link.hovered").waitFor({ timeout: 10_000 });
      await shot("patterns-map-hover");
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const details = page.getByRole("complementary", { name: "Link details" });
      await details.waitFor({ timeout: 10_000 });
      const text = await details.textContent();
      expect(/spend/.test(text) && /This does not show that one causes the other\./.test(text), `details ${text}`);
      await shot("patterns-map-focus");
    },
  },
  {
    name: "the Map of a file merged from two files marks each column with its file's shape",
    slug: "patterns-map-files",
    async run({ page, base, backend, shot }) {
      // Two files of one set of people: visits and spend in one, dose and score in the
      // other, the dose following the visits.
      let seed = 7;
      const noise = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5) * 2;
      const a = ["id,visits,spend"];
      const b = ["pid,dose,score"];
      for (let i = 0; i < 240; i++) {
        const visits = (i % 9) + noise();
        a.push(`${i},${visits.toFixed(3)},${(2 * visits + noise()).toFixed(3)}`);
        const dose = 1.5 * visits + noise();
        b.push(`${i},${dose.toFixed(3)},${(dose + 2 * noise()).toFixed(3)}`);
      }
      const token = (await (await fetch(`${backend.url}/system/token`)).json()).data.token;
      const upload = async (name, lines) => {
        const form = new FormData();
        form.append("file", new Blob([lines.join("\n") + "\n"], { type: "text/csv" }), `${name}.csv`);
        form.append("project_id", backend.seeded.project.id);
        const res = await fetch(`${backend.url}/janitor/upload`, { method: "POST", headers: { "X-ORVEN-Token": token }, body: form });
        const job = (await res.json()).job_id;
        return (await jobEnded(backend, job)).result.dataset_id;
      };
      const first = await upload("visit_log", a);
      const second = await upload("dose_log", b);
      const merged = "visits with doses";
      await backend.api("/janitor/merge-ingest", {
        method: "POST",
        body: { dataset_id: first, dataset_b_id: second, how: "inner", keys_a: ["id"], keys_b: ["pid"], new_name: merged },
      });
      await backend.api("/janitor/columns/batch", {
        method: "POST",
        body: { dataset_name: merged, classifications: { visits: "collected", spend: "collected", dose: "collected", score: "outcome" } },
      });
      let network = null;
      for (let i = 0; i < 150 && !network?.nodes?.length; i++) {
        await backend.api("/enrichment/enqueue", { method: "POST", body: { dataset_name: merged, job_types: ["insight_discovery"] } });
        await backend.api("/enrichment/process", { method: "POST", body: { max_jobs: 10 } });
        network = (await backend.api(`/insights/network?dataset_name=${encodeURIComponent(merged)}`)).data.network;
        if (!network?.nodes?.length) await new Promise((r) => setTimeout(r, 1000));
      }
      expect(network?.source_files?.length === 2, `the merged file's map names both files (${JSON.stringify(network?.source_files)})`);

      await openPatterns(page, base);
      await page.getByTitle("Switch which dataset you're viewing").click();
      await page.getByRole("listbox", { name: "Datasets" }).getByRole("option", { name: merged }).click();
      await page.getByRole("tab", { name: "Map" }).click();
      const map = page.getByRole("group", { name: "Map of linked columns" });
      await map.waitFor({ timeout: 30_000 });
      const shapeOf = async (column, file) =>
        page.getByRole("button", { name: new RegExp(`^${column}, from ${file}, number column`) }).locator("[data-shape]").getAttribute("data-shape");
      const shapes = { visits: await shapeOf("visits", "visit_log"), spend: await shapeOf("spend", "visit_log"), dose: await shapeOf("dose", "dose_log") };
      expect(shapes.visits === shapes.spend && shapes.visits !== shapes.dose, `one shape per file (${JSON.stringify(shapes)})`);
      await page.getByText("How to read the map").click();
      await page.getByText("From visit_log").waitFor({ timeout: 10_000 });
      await page.getByText("From dose_log").waitFor({ timeout: 10_000 });
      await page.getByText("From dose_log").scrollIntoViewIfNeeded();
      await shot("patterns-map-files");
    },
  },
];
