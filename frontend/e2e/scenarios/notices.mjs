// The frame's notices against the real backend: a background job that failed
// shows in the sidebar, and a file dropped on the window reaches the upload page.
import { expect } from "../steps.mjs";
export const seed = { project: "Field survey", datasets: ["iris"], failedBackgroundJob: true };

async function openProject(page, base) {
  await page.goto(`${base}/`);
  await page.getByRole("button", { name: /^Field survey/ }).click({ timeout: 30_000 });
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor({ timeout: 15_000 });
}

/** Raises drag events carrying `files` ({name, text}) on the element under (x, y). */
async function dragFiles(page, type, files, at = { x: 700, y: 450 }) {
  await page.evaluate(
    ({ type, files, at }) => {
      const transfer = new DataTransfer();
      for (const f of files) transfer.items.add(new File([f.text], f.name, { type: "text/csv" }));
      const target = document.elementFromPoint(at.x, at.y) ?? document.body;
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer, clientX: at.x, clientY: at.y }));
    },
    { type, files, at },
  );
}

/** Records, from now on, where focus goes and how the main region scrolls. */
async function traceQueueArrival(page) {
  await page.evaluate(() => {
    const t0 = performance.now();
    const log = [];
    const at = () => Math.round(performance.now() - t0);
    const name = (el) => (el instanceof Element ? `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ""}${el.className && typeof el.className === "string" ? `.${el.className.split(" ")[0]}` : ""}` : String(el));
    document.addEventListener("focusin", (e) => log.push(`${at()}ms focus ${name(e.target)}`), true);
    document.addEventListener("focusout", (e) => log.push(`${at()}ms blur ${name(e.target)}`), true);
    let last = -1;
    document.addEventListener("scroll", (e) => {
      const top = e.target instanceof Element ? e.target.scrollTop : -1;
      if (Math.abs(top - last) < 40) return;
      last = top;
      log.push(`${at()}ms scroll ${name(e.target)} to ${Math.round(top)}`);
    }, true);
    window.__queueArrival = log;
  });
}

/** What the trace saw, with where focus and the queue heading stand now. */
async function queueArrival(page) {
  return page.evaluate(() => {
    const h = document.getElementById("queue-h");
    const a = document.activeElement;
    const main = document.getElementById("main");
    const now = h ? `heading top ${Math.round(h.getBoundingClientRect().top)}` : "no heading";
    const focus = `focus on ${a ? `${a.tagName.toLowerCase()}${a.id ? `#${a.id}` : ""}.${a.className}` : "nothing"}`;
    const room = main ? `main scrollTop ${Math.round(main.scrollTop)} of ${main.scrollHeight - main.clientHeight}, main top ${Math.round(main.getBoundingClientRect().top)}` : "no main";
    return `${now}, ${focus}, ${room}; trace: ${(window.__queueArrival ?? []).join("; ")}`;
  });
}

/** Follows the failed-jobs notice: Settings opens on its Background tab with the queue in view, its heading focused. */
async function openFailedJobs(page, line) {
  await traceQueueArrival(page);
  await line.getByRole("button", { name: "1 job failed" }).click();
  await page.waitForURL(/\/settings$/, { timeout: 10_000 });
  const tab = await page.evaluate(() => localStorage.getItem("orven-settings-tab"));
  expect(tab === "Background Processing", `settings tab was ${tab}`);
  await page.getByRole("heading", { name: "Queue" }).waitFor({ timeout: 10_000 });
  try {
    await page.waitForFunction(() => {
      const h = document.getElementById("queue-h");
      return document.activeElement === h && h.getBoundingClientRect().top < 200;
    }, null, { timeout: 10_000 });
  } catch (e) {
    throw new Error(`the queue was not focused and in view: ${await queueArrival(page)}`, { cause: e });
  }
}

export const scenarios = [
  {
    name: "a failed background job shows in the sidebar and leads to its details",
    slug: "notices-failed-job",
    async run({ page, base, backend, shot }) {
      const queue = await backend.api("/enrichment/queue");
      const failed = queue.data.filter((j) => j.status === "error");
      expect(failed.length === 1, `queue: ${JSON.stringify(queue.data)}`);
      await openProject(page, base);
      const line = page.getByTestId("background-work");
      await line.getByRole("button", { name: "1 job failed" }).waitFor({ timeout: 30_000 });
      const title = await line.getByRole("button", { name: "1 job failed" }).getAttribute("title");
      expect(title === failed[0].error, `tooltip was ${title}`);
      await shot("notices-failed-job");
      await openFailedJobs(page, line);
      await shot("notices-failed-job-queue");
      await page.getByRole("button", { name: "Collapse sidebar" }).click();
      await shot("notices-failed-job-collapsed");
      await page.getByRole("button", { name: "Expand sidebar" }).click();
      // Opened again, its module loaded: the page now opens together with the route.
      await page.getByRole("link", { name: "Statistics" }).click();
      await page.waitForURL((u) => !u.pathname.endsWith("/settings"), { timeout: 10_000 });
      await openFailedJobs(page, line);
    },
  },
  {
    name: "a file dropped on the window reaches the upload page",
    slug: "notices-window-drop",
    async run({ page, base, shot }) {
      await openProject(page, base);
      await page.getByRole("link", { name: "Statistics" }).click();
      const csv = { name: "north.csv", text: "site,count\nA,3\nB,5\nC,8\n" };
      await dragFiles(page, "dragenter", [csv]);
      await dragFiles(page, "dragover", [csv]);
      await page.getByText("Drop to import").waitFor({ timeout: 5_000 });
      await shot("notices-drop-overlay");
      await dragFiles(page, "drop", [{ name: "notes.pdf", text: "%PDF" }]);
      await page.getByText(/Nothing was imported\./).first().waitFor({ timeout: 5_000 });
      await shot("notices-drop-unsupported");
      expect(!page.url().endsWith("/"), `a refused drop moved to ${page.url()}`);
      await dragFiles(page, "dragover", [csv]);
      await dragFiles(page, "drop", [csv]);
      await page.waitForURL((u) => new URL(u).pathname === "/", { timeout: 10_000 });
      const wizard = page.getByTestId("import-wizard");
      await wizard.getByText("PREVIEW (FIRST 3 DATA ROWS)").waitFor({ timeout: 30_000 });
      await wizard.getByText("3 rows · 2 columns", { exact: false }).waitFor();
      await shot("notices-drop-wizard");
    },
  },
];
