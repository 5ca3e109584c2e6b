// The Data details tab of an imported survey file: a column renamed in place, a
// measurement level set, the on-device personal-information scan, the data health
// view with its missing-data pattern and record keys, a deep profile built in the
// background, a text column's sentiment, keywords, topics, themes and trend, and no
// Category mappings tab while the dataset has no mappings; at last the rename is taken
// back from the file's History.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BACKEND, waitFor } from "../harness.mjs";
import { expect, jobEnded, openProject, painted } from "../steps.mjs";

export const seed = { project: "Wellbeing survey" };
// The background work the import queues (links, signals, encodings, ...) is checked
// elsewhere; here it would only run ahead of the one item the deep profile waits for.
export const idleOnly = true;

const GOOD = ["great support from the staff today", "really happy with the friendly nurse", "the new clinic is clean and bright", "lovely quick visit and helpful advice"];
const BAD = ["waited far too long in the cold hall", "the parking was awful and very expensive", "nobody answered the phone all morning", "rude reception and a confusing form"];
const rows = Array.from({ length: 60 }, (_, i) => {
  const good = i % 3 !== 0;
  const comment = `${(good ? GOOD : BAD)[i % 4]} visit ${i}`;
  const month = String((i % 6) + 1).padStart(2, "0");
  const age = i % 7 === 0 ? "" : String(20 + ((i * 7) % 50));
  return [1000 + i, `person${i}@example.org`, age, good ? "yes" : "no", ["low", "medium", "high"][i % 3], 40 + ((i * 13) % 55), `2026-${month}-${String((i % 27) + 1).padStart(2, "0")}`, `"${comment}"`].join(",");
});
const CSV = "participant,email,age,smoker,stress,score,visit_date,comment\n" + rows.join("\n") + "\n";

const dir = mkdtempSync(join(tmpdir(), "orven-columns-e2e-"));
const file = join(dir, "wellbeing.csv");
let fileId = null;

async function token() {
  return (await (await fetch(`${BACKEND}/system/token`)).json()).data.token;
}

async function upload(backend) {
  writeFileSync(file, CSV);
  const form = new FormData();
  form.append("file", new Blob([CSV], { type: "text/csv" }), "wellbeing.csv");
  form.append("project_id", backend.seeded.project.id);
  form.append("header_rows", "1");
  form.append("source_path", file);
  const res = await fetch(`${BACKEND}/janitor/upload`, { method: "POST", headers: { "X-ORVEN-Token": await token() }, body: form });
  const body = await res.json();
  expect(res.ok, `upload: ${JSON.stringify(body)}`);
  const jobId = body.data?.job_id ?? body.job_id;
  return (await jobEnded(backend, jobId)).result;
}

async function openDetails(page, base, view = "") {
  await openProject(page, base, "Wellbeing survey");
  const target = `/files/${fileId}?tab=details${view ? `&view=${view}` : ""}`;
  await page.evaluate((to) => {
    window.history.pushState({}, "", to);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, target);
  await page.getByRole("tablist", { name: "Data details views" }).waitFor({ timeout: 30_000 });
}

const row = (page, name) => page.locator(`tr.cp-row[data-column="${name}"]`);

async function columns(backend) {
  return (await backend.api(`/janitor/columns?dataset_name=wellbeing`)).data.columns;
}

export const scenarios = [
  {
    name: "a column is renamed in place and a measurement level is set in its details",
    slug: "columns-rename-level",
    async run({ page, base, backend, shot }) {
      fileId = (await upload(backend)).file_id;
      expect(fileId, "the upload made no file record");
      await openDetails(page, base);
      await row(page, "score").waitFor({ timeout: 30_000 });
      await shot("columns-table");
      await row(page, "score").getByRole("button", { name: "Rename column" }).click();
      const field = page.getByRole("textbox", { name: "New name for score" });
      await field.fill("wellbeing_score");
      await field.press("Enter");
      await row(page, "wellbeing_score").waitFor({ timeout: 15_000 });
      const names = (await columns(backend)).map((c) => c.column_name);
      expect(names.includes("wellbeing_score") && !names.includes("score"), `columns: ${names}`);

      await row(page, "age").getByRole("button", { name: "Unit, type and notes" }).click();
      const level = page.getByRole("combobox", { name: "Measurement level" });
      await level.selectOption({ label: "Ordinal (ordered categories)" });
      await page.getByRole("status").filter({ hasText: "Saved" }).first().waitFor({ timeout: 15_000 });
      const levels = (await backend.api("/schema/measurement-levels?dataset_name=wellbeing")).data;
      expect(levels.age?.level === "ordinal" && levels.age?.source === "user", `levels: ${JSON.stringify(levels.age)}`);
      const unit = page.getByRole("textbox", { name: "Unit" });
      await unit.fill("years");
      await unit.press("Enter");
      const unitOf = async () => (await columns(backend)).find((c) => c.column_name === "age")?.unit;
      await waitFor(async () => (await unitOf()) === "years", 15_000, "the unit to be saved");
      const age = (await columns(backend)).find((c) => c.column_name === "age");
      expect(age.unit === "years", `age: ${JSON.stringify(age)}`);
      await shot("columns-details-row");
    },
  },
  {
    name: "the PII scan flags the e-mail column and says why",
    slug: "columns-pii",
    async run({ page, base, shot }) {
      await openDetails(page, base);
      await page.getByText("Not yet scanned for personal identifiers").waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: "Scan for PII" }).click();
      await page.getByText(/^\d+ of \d+ columns may contain personal information$/).waitFor({ timeout: 60_000 });
      const badge = row(page, "email").locator(".pii-badge");
      await badge.waitFor();
      expect(/PII/.test(await badge.innerText()), "the e-mail column has no PII badge");
      await page.getByRole("button", { name: "Re-scan PII" }).waitFor();
      await shot("columns-pii");
    },
  },
  {
    name: "the data health view shows its score, the missing-data pattern and a record key declared and checked",
    slug: "columns-health",
    async run({ page, base, backend, shot }) {
      await openDetails(page, base);
      await page.getByRole("tab", { name: "Data health" }).click();
      await page.getByText(/^\/ 100 · [A-F]$/).waitFor({ timeout: 60_000 });
      await page.getByRole("button", { name: "Toggle Missing-data pattern details" }).click();
      await page.getByText(/rows have every column in this report filled in\.$/).waitFor({ timeout: 30_000 });
      await shot("columns-health");
      await page.getByRole("button", { name: "Record keys" }).click();
      const dialog = page.getByTestId("record-keys");
      await dialog.getByText("Declare the columns that identify a record here", { exact: false }).waitFor({ timeout: 15_000 });
      await dialog.getByRole("button", { name: "Yes, use this" }).first().waitFor({ timeout: 30_000 });
      await shot("columns-record-keys");
      await dialog.getByRole("button", { name: "+ Pick the columns yourself" }).click();
      await dialog.getByText("Pick at least one more column", { exact: false }).waitFor({ state: "detached" });
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.getByRole("button", { name: "Yes, use this" }).first().click();
      await dialog.getByText(/^Unique across all 60 rows\.$/).waitFor({ timeout: 30_000 });
      const keys = (await backend.api("/record-keys?dataset_name=wellbeing")).data.keys;
      expect(keys.length === 1 && keys[0].columns.length >= 2, `keys: ${JSON.stringify(keys)}`);
      await shot("columns-record-key-checked");
      await dialog.getByRole("button", { name: "Close" }).click();
      // Under a data agreement with a minimum group size, the report withholds the
      // small bars and says how many; the agreement is taken away again afterwards.
      const id = (await backend.api("/data-health?dataset_name=wellbeing")).data.dataset_id;
      await backend.api(`/agreements/${id}`, { method: "PUT", body: { require_aggregation: true, small_cell_threshold: 10 } });
      try {
        await page.getByRole("button", { name: "Refresh" }).click();
        await page.getByText(/^\d+ group\(s\) suppressed: fewer than 10 rows\. Primary suppression only: /).waitFor({ timeout: 30_000 });
        await shot("columns-health-suppressed");
      } finally {
        await backend.api(`/agreements/${id}`, { method: "DELETE" });
      }
    },
  },
  {
    name: "a deep profile is generated in the background",
    slug: "columns-profile",
    async run({ page, base, backend, shot }) {
      await openDetails(page, base, "profile");
      // Background work waits for idle minutes in this file: what the import queued is
      // let go, and the profile the button queues is run at once, as "Process now" does.
      await backend.api("/enrichment/cancel", { method: "POST" });
      await page.getByRole("button", { name: "Generate Profile" }).click({ timeout: 30_000 });
      await waitFor(async () => (await backend.api("/enrichment/queue")).data.some((i) => i.job_type === "deep_profile"), 15_000, "the profile to be queued");
      await backend.api("/enrichment/process", { method: "POST", body: {} });
      await page.getByText("Row Count").waitFor({ timeout: 120_000 });
      await page.getByRole("button", { name: /^Column Details/ }).click();
      await shot("columns-profile");
    },
  },
  {
    name: "the comment column's sentiment, keywords and topics, and a theme tagged by hand",
    slug: "columns-text",
    async run({ page, base, shot }) {
      // The text views sit behind the analysis-components gate, whose pack (a large
      // download) this test machine lacks; the page is told the pack is there, and
      // every analysis below runs on the real backend.
      await page.route("**/system/capabilities", async (route) => {
        const res = await route.fetch();
        const body = await res.json();
        body.data = { ...body.data, nlp: true };
        await route.fulfill({ response: res, json: body });
      });
      await openDetails(page, base);
      await page.getByRole("tab", { name: /Text Analysis/ }).click({ timeout: 30_000 });
      await page.getByRole("button", { name: "Analyze" }).click({ timeout: 30_000 });
      await page.getByText(/mean compound: -?\d\.\d{3}/).waitFor({ timeout: 120_000 });
      await page.getByRole("textbox", { name: "Theme name" }).fill("Waiting");
      await page.getByRole("button", { name: "Add theme" }).click();
      await page.getByRole("checkbox", { name: /^Tag response \d+ with Waiting$/ }).first().check({ timeout: 15_000 });
      await page.getByText(/^Waiting 1 response \(/).waitFor({ timeout: 15_000 });
      await page.getByRole("button", { name: "Show trend" }).click();
      const chart = page.getByRole("img", { name: /^Line chart showing mean sentiment score/ });
      await chart.waitFor({ timeout: 60_000 });
      await chart.scrollIntoViewIfNeeded();
      await painted(page);
      await shot("columns-text-trend");
      await page.getByText(/mean compound:/).scrollIntoViewIfNeeded();
      await shot("columns-text");
    },
  },
  {
    name: "without category mappings the tab is not offered",
    slug: "columns-no-mappings",
    async run({ page, base, backend }) {
      await openDetails(page, base);
      await page.getByRole("tab", { name: "Question blocks" }).waitFor();
      const status = (await backend.api("/encodings/status?dataset_name=wellbeing")).data;
      expect(!status.has_encodings, `status: ${JSON.stringify(status)}`);
      expect((await page.getByRole("tab", { name: /Category mappings/ }).count()) === 0, "a Category mappings tab without mappings");
    },
  },
  {
    name: "the rename is taken back from the file's History",
    slug: "columns-undo-rename",
    async run({ page, base, backend, shot }) {
      await openDetails(page, base);
      await page.getByRole("tab", { name: "History" }).click();
      const renamed = page.getByRole("listitem").filter({ hasText: "Renamed 'score' to 'wellbeing_score'." });
      await renamed.waitFor({ timeout: 30_000 });
      const items = page.getByRole("listitem");
      const n = await items.count();
      let at = -1;
      for (let i = 0; i < n; i++) if ((await items.nth(i).innerText()).includes("Renamed 'score' to 'wellbeing_score'.")) at = i;
      expect(at >= 0 && at + 1 < n, "no point before the rename");
      await items.nth(at + 1).getByRole("button", { name: "Restore" }).click();
      const answered = page.waitForResponse((r) => r.url().includes("/history/restore"));
      await page.getByRole("dialog").getByRole("button", { name: "Restore" }).click();
      const reply = await answered;
      expect(reply.ok(), `restore answered ${reply.status()}: ${await reply.text()}`);
      await waitFor(async () => (await columns(backend)).some((c) => c.column_name === "score"), 30_000, "the restored column").catch(() => {});
      const names = (await columns(backend)).map((c) => c.column_name);
      expect(names.includes("score") && !names.includes("wellbeing_score"), `columns after the restore: ${names}`);
      await page.getByRole("tab", { name: "Data details" }).click();
      await row(page, "score").waitFor({ timeout: 30_000 });
      await shot("columns-after-undo");
    },
  },
];
