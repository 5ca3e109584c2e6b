// What every end-to-end run of the page needs: the real backend on a
// temporary data folder (optionally seeded with a project and data sets), the
// built page served the way the shell serves it, headless Chromium, and
// screenshots kept under frontend/e2e-output.
//
//   import { withApp } from "./harness.mjs";
//   await withApp(async ({ page, base, backend, shot }) => {
//     await page.goto(`${base}/`);
//     await shot("projects");
//   }, { seed: { project: "Field survey", datasets: ["longley"] } });
//
// The page always talks to the backend at 127.0.0.1:8000 and is served on
// port 5173, so one app runs at a time, inside a private network namespace
// (see enterPrivateNetwork) where those ports are our own.
import { spawn, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { cpuLine, cpuSnapshot, cpuSpent, cpuTrace } from "./cpu.mjs";
import { cspFromConfig } from "./cspFromConfig.mjs";
import { startStaticServer } from "./staticServer.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const appDir = resolve(here, "..");
export const repoDir = resolve(appDir, "..");
export const outDir = join(appDir, "e2e-output");
export const BACKEND = "http://127.0.0.1:8000";
export const PAGE_PORT = 5173;
export const PAGE = `http://localhost:${PAGE_PORT}`;

const VIEWPORT = { width: 1280, height: 800 };
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export function defaultBuild() {
  return resolve(process.env.ORVEN_BUILD_DIR ?? join(repoDir, "build"));
}

/**
 * Moves this process into a private network namespace (root only) by running
 * it again under `unshare -n`; the original process exits with the copy's
 * status. Returns false when no namespace can be made; the caller decides
 * what that means.
 */
export function enterPrivateNetwork() {
  if (process.env.ORVEN_E2E_NETNS === "1") return true;
  const probe = spawnSync("unshare", ["-n", "true"]);
  if (probe.status !== 0) return false;
  const r = spawnSync(
    "unshare",
    ["-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', process.execPath, ...process.argv.slice(1)],
    { stdio: "inherit", env: { ...process.env, ORVEN_E2E_NETNS: "1" } },
  );
  process.exit(r.status ?? 1);
}

/** Ends a process a scenario started and waits for it to be gone (SIGKILL after 5 s):
 * a stand-in engine holds the engine's port, which the next scenario's engine takes. */
export async function stopProcess(child) {
  const gone = new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve)));
  child.kill("SIGTERM");
  const killed = setTimeout(() => child.kill("SIGKILL"), 5_000);
  await gone;
  clearTimeout(killed);
}

/** Seconds since `started` (a performance.now() reading), to one decimal. */
export function seconds(started) {
  return ((performance.now() - started) / 1000).toFixed(1);
}

export async function waitFor(fn, ms, what) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      if (await fn()) return;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last}` : ""}`);
}

export async function backendAnswers(url = BACKEND) {
  return fetch(`${url}/health`).then(() => true, () => false);
}

/**
 * Listens on the page's backend port (8000) and passes every connection through, byte
 * for byte, to the port in `relay.target` (none: the connection is closed, as a port
 * nobody listens on would refuse it). A runner's backends then listen on ports of their
 * own, so that the next file's backend can start while the current file runs; the
 * page and the scenarios still reach the current one at 8000.
 */
export async function startRelay(port = 8000) {
  const relay = { target: null };
  const server = createServer({ noDelay: true }, (client) => {
    const upstream = relay.target ? connect({ port: relay.target, host: "127.0.0.1", noDelay: true }) : null;
    if (!upstream) return client.destroy();
    const end = () => {
      client.destroy();
      upstream.destroy();
    };
    for (const socket of [client, upstream]) {
      socket.on("error", end);
      socket.on("close", end);
    }
    client.pipe(upstream);
    upstream.pipe(client);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  relay.close = () => new Promise((resolve) => server.close(resolve));
  return relay;
}

/**
 * Prepares data folders the way a returning user's looks: Terms accepted (or, with
 * `seed.termsVersion`, an earlier version of them), the usage-data question answered
 * (nothing shared), first run done, one project (`seed.project`, `seed.goal`)
 * holding the data sets in `seed.datasets`, each a shipped set's name
 * (backend/tests/kit/shipped.py: "longley", "iris", ...) or a CSV/Parquet file (a
 * path relative to frontend/e2e, or absolute). `entries` is a list of {home, seed};
 * one run of the backend's own interpreter on the test kit makes them all, before
 * any backend starts. Shipped sets are written to `sources` when given (a folder
 * outside the data folders, so that copies of a folder share them). Answers what each
 * holds ({project, datasets}, or {error} for a folder that could not be made), in order;
 * `onMade(index, holds)`, when given, hears of each folder as soon as it is made.
 */
export async function seedDataHomes(build, entries, sources, onMade = () => {}) {
  if (!entries.length) return [];
  const python = join(build, "backend", "_internal", "bin", "python");
  const plans = entries.map(({ home, seed }) => ({
    home,
    plan: {
      project: seed.project,
      goal: seed.goal,
      datasets: (seed.datasets ?? []).map((d) => (/\.(csv|parquet)$/i.test(d) ? resolve(here, d) : d)),
      terms_version: seed.termsVersion,
      failed_background_job: seed.failedBackgroundJob,
      value_labels: seed.valueLabels,
      sources,
    },
  }));
  // Asynchronous, so that a runner can make several groups of folders side by side.
  const child = spawn(python, ["-m", "kit.seed", JSON.stringify(plans)], { cwd: join(repoDir, "backend", "tests") });
  let stdout = "";
  let stderr = "";
  let heard = 0;
  child.stdout.on("data", (d) => {
    stdout += d;
    // A line {"made": i, "holds": ...} for each folder as it is made; the last line lists them all.
    const lines = stdout.split("\n");
    for (; heard < lines.length - 1; heard++) {
      let line = null;
      try {
        line = JSON.parse(lines[heard]);
      } catch {
        // Not one of the seeding tool's lines.
      }
      if (line && typeof line === "object" && Number.isInteger(line.made)) onMade(line.made, line.holds);
    }
  });
  child.stderr.on("data", (d) => (stderr += d));
  const deadline = setTimeout(() => child.kill("SIGKILL"), 120_000 * entries.length);
  const [status, signal] = await new Promise((done) => {
    child.on("error", (e) => {
      stderr += `could not start ${python}: ${e.message}\n`;
      done([null, "error"]);
    });
    child.on("close", (code, sig) => done([code, sig]));
  });
  clearTimeout(deadline);
  if (status !== 0) {
    throw new Error(`seeding the data folders failed (${status ?? signal}): ${stderr}${stdout}`.slice(-4000));
  }
  const lines = stdout.trim().split("\n");
  return JSON.parse(lines[lines.length - 1]);
}

/**
 * How long a backend that has stopped answering may take to end: it first lets the work
 * under way stop (a request finishing, its background queue and its jobs, each given
 * seconds of their own), then folds its database log into the file. A backend started
 * on a seeded folder may still be building its data sets' overviews in the background, and
 * on a crowded machine that stop took more than ten seconds.
 */
const STOP_WORK_MS = 45_000;

/**
 * Starts the built backend on a new temporary data folder, listening on `port` (8000,
 * where the page looks for it, unless a relay passes that port on; see startRelay). `seeded` ({home, seeded},
 * a folder seedDataHomes made and what it holds) is copied in first; `seed` (see
 * seedDataHomes) prepares the folder in place; without either the backend meets a
 * first launch. The reply:
 *   url, dataHome, seeded ({project, datasets} or null), log() — its output so far,
 *   api(path, {method, body}) — a request with the session token, answering the
 *     parsed envelope and throwing on an error status,
 *   stop() — ends it and waits until the port is free (the page then sees it go away),
 *   close() — ends it for good and removes the data folder.
 */
export async function startBackend({ build = defaultBuild(), seed, seeded: template, env: extraEnv = {}, port = 8000 } = {}) {
  const url = `http://127.0.0.1:${port}`;
  if (await backendAnswers(url)) {
    throw new Error(`port ${port} already has a backend on it; run inside a private network (as root) or free it`);
  }
  const dataHome = mkdtempSync(join(tmpdir(), "orven-e2e-"));
  let seeded = null;
  let output = "";
  let child;
  // Starts the backend on this data folder and waits until it answers.
  const launch = async () => {
    const proc = spawn(join(build, "backend", "orven-backend"), [], {
      // The page is served from the development origin, which the backend admits
      // only when a development run names it.
      env: {
        ...process.env,
        // The libraries the analysis pages need load when a scenario first uses them, and
        // a file reader starts when a scenario first reads a file, not ahead in every
        // file's backend (some seven seconds of processor each).
        ORVEN_WARM_UP: "0",
        ...extraEnv,
        XDG_DATA_HOME: dataHome,
        ORVEN_SIDECAR_PORT: String(port),
        ORVEN_ALLOWED_ORIGINS: PAGE,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let spawnError = null;
    // A backend that cannot start at all (a missing launcher) is reported by the wait below.
    proc.on("error", (e) => {
      spawnError = e;
      output += `could not start the backend: ${e.message}\n`;
    });
    proc.stdout.on("data", (d) => (output += d));
    proc.stderr.on("data", (d) => (output += d));
    try {
      await waitFor(async () => {
        if (spawnError) throw spawnError;
        if (proc.exitCode !== null) throw new Error(`the backend exited with ${proc.exitCode}`);
        return (await fetch(`${url}/health`)).ok;
      }, 60_000, "the backend's /health");
    } catch (e) {
      proc.kill("SIGKILL");
      throw e;
    }
    return proc;
  };
  try {
    if (template) {
      cpSync(template.home, dataHome, { recursive: true });
      // What the copy holds is the seed's, but its data folder is the copy's own.
      seeded = { ...template.seeded, data_dir: join(dataHome, relative(template.home, template.seeded.data_dir)) };
    } else if (seed) {
      [seeded] = await seedDataHomes(build, [{ home: dataHome, seed }]);
    }
    child = await launch();
  } catch (e) {
    child?.kill("SIGKILL");
    rmSync(dataHome, { recursive: true, force: true });
    throw new Error(`${e?.message ?? e}\n${output.slice(-4000)}`);
  }
  let token;
  const backend = {
    url,
    port,
    dataHome,
    seeded,
    log: () => output,
    async api(path, { method = "GET", body } = {}) {
      token ??= (await (await fetchReusing(`${url}/system/token`)).json()).data.token;
      const res = await fetchReusing(`${url}${path}`, {
        method,
        headers: { "X-ORVEN-Token": token, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`${method} ${path} answered ${res.status}: ${text}`);
      return text ? JSON.parse(text) : null;
    },
    async stop() {
      child.kill("SIGTERM");
      await waitFor(async () => !(await backendAnswers(url)), 15_000, "the backend to stop");
    },
    /** Stops it, runs `between()` (e.g. to change the data folder), and starts it again on the same folder. */
    async restart(between = async () => {}) {
      await backend.stop();
      await waitFor(async () => child.exitCode !== null || child.signalCode !== null, STOP_WORK_MS, "the backend to end").catch((e) => {
        throw new Error(`${e.message}\n${output.slice(-2000)}`);
      });
      await between();
      token = undefined;
      child = await launch();
    },
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await waitFor(async () => child.exitCode !== null || child.signalCode !== null, 10_000, "the backend to end")
          .catch(() => child.kill("SIGKILL"));
      }
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
  return backend;
}

/**
 * Serves frontend/dist (or another built page, `root`) with the app's CSP header, as
 * the shell's asset protocol does.
 */
export async function servePage(root = join(appDir, "dist")) {
  const csp = cspFromConfig(join(repoDir, "config", "app_config.h"));
  const server = await startStaticServer({ root, port: PAGE_PORT, csp });
  // A browser that outlives the page (see launchSharedBrowser) keeps its connections
  // open for the next load: they are ended here, or the server would wait for them.
  return {
    base: PAGE,
    close: () =>
      new Promise((r) => {
        server.close(r);
        server.closeAllConnections();
      }),
  };
}

export async function launchBrowser() {
  const { chromium } = await import("playwright-core");
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
}

// The browsers launchSharedBrowser made, each with the profile folder it removes on closing.
const sharedProfiles = new WeakMap();

// What one scenario may leave in the browser for the next: everything an origin keeps,
// but not the HTTP cache, nor the compiled script the browser keeps beside it.
const ORIGIN_DATA = "cookies,local_storage,indexeddb,websql,service_workers,cache_storage,file_systems,shader_cache,storage_buckets";

/**
 * Headless Chromium on a profile folder of its own, for a runner that opens a page for
 * each of many scenarios (see openPage). A fresh browser context for each scenario
 * keeps nothing between them, also not the bundle's compiled script: each page load
 * parsed and compiled its megabytes again, some two seconds of processor in every
 * scenario. One profile keeps the HTTP cache and the code cache that goes with it,
 * while openPage gives each scenario's page an origin with nothing stored (its
 * storage, cookies and permissions cleared) as a fresh context would.
 * Answers the profile's browser context; closing it ends the browser.
 */
export async function launchSharedBrowser() {
  const { chromium } = await import("playwright-core");
  const profile = mkdtempSync(join(tmpdir(), "orven-e2e-profile-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, { executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS, viewport: VIEWPORT });
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  // The page the browser opens with stays, so that closing a scenario's pages never
  // leaves it without one.
  sharedProfiles.set(context, { profile, keep: context.pages()[0] ?? null });
  // Chromium's helper processes can still be writing into the profile as the context
  // reports it closed (longer on a busy machine): the removal tries again for a while,
  // and a folder left in the temporary directory is no reason to end the run.
  context.once("close", () => {
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch (e) {
      console.log(`e2e: could not remove the browser profile ${profile}: ${e?.message ?? e}`);
    }
  });
  return context;
}

// Each page's own line to the browser for its screenshots (see screenshot).
const capturing = new WeakMap();

/**
 * Saves a screenshot of `page`'s viewport as e2e-output/NAME.png and answers its path.
 * The picture is the browser's own capture, PNG-encoded for speed rather than size, once
 * the page's fonts are in: a run takes some 350 of them, and the default encoding, with
 * the preparations around it, cost twice the processor time (about a sixth of a second
 * each, a minute of the whole run).
 */
export async function screenshot(page, name) {
  mkdirSync(outDir, { recursive: true });
  const path = join(outDir, `${name}.png`);
  // A page that is moving to another address has no fonts to wait for yet.
  await page.evaluate(() => document.fonts.ready.then(() => undefined)).catch(() => {});
  if (!capturing.has(page)) capturing.set(page, page.context().newCDPSession(page));
  const { data } = await (await capturing.get(page)).send("Page.captureScreenshot", { format: "png", optimizeForSpeed: true });
  writeFileSync(path, Buffer.from(data, "base64"));
  return path;
}

/**
 * A fresh browser context and page (on a browser from launchSharedBrowser, a new page
 * of its one context, with what the last scenario stored cleared) that records what went wrong on it: console
 * errors, uncaught exceptions, failed replies and requests; `waiting()` lists the
 * requests not yet answered. `check()` throws on what must never happen (a Content
 * Security Policy violation).
 */
export async function openPage(browser, { reducedMotion = false } = {}) {
  const shared = sharedProfiles.get(browser);
  const context = shared ? browser : await browser.newContext({ viewport: VIEWPORT, reducedMotion: reducedMotion ? "reduce" : "no-preference" });
  if (shared) {
    await context.clearCookies();
    await context.clearPermissions();
  }
  const page = await context.newPage();
  const openedAt = performance.now();
  if (shared) {
    const cdp = await context.newCDPSession(page);
    for (const origin of [PAGE, BACKEND]) await cdp.send("Storage.clearDataForOrigin", { origin, storageTypes: ORIGIN_DATA });
    await cdp.detach();
    await page.emulateMedia({ reducedMotion: reducedMotion ? "reduce" : "no-preference" });
  }
  const problems = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("response", (r) => {
    if (r.status() >= 400) problems.push(`${r.status()} ${r.request().method()} ${r.url()}`);
  });
  // The page's requests still unanswered, each with when it was sent: a step that timed
  // out on a reply shows whether the reply was late or never asked for.
  const waiting = new Map();
  page.on("request", (r) => waiting.set(r, performance.now()));
  // With the processor trace on, the slowest answers too: what a scenario waited for.
  const slow = [];
  // The page's writes to the backend, each with when it went out, how long its answer
  // took and its status: a step that waited in vain for what a write brings shows whether
  // the write was asked for at all, and what it answered.
  const writes = [];
  page.on("requestfinished", async (r) => {
    const sent = waiting.get(r);
    if (cpuTrace && sent !== undefined) slow.push([performance.now() - sent, `${r.method()} ${r.url().replace(/^https?:\/\/[^/]+/, "").slice(0, 90)}`]);
    waiting.delete(r);
    if (r.method() !== "GET" && r.url().startsWith(BACKEND) && sent !== undefined) {
      const status = (await r.response().catch(() => null))?.status() ?? "no status";
      writes.push(`${seconds(openedAt)} s ${r.method()} ${r.url().slice(BACKEND.length, BACKEND.length + 60)} ${status} in ${((performance.now() - sent) / 1000).toFixed(1)} s`);
    }
  });
  // The notices the page raised, each with when: a step that waited for one shows what
  // the page said instead.
  const toasts = [];
  await page.exposeFunction("__e2eToast", (text) => toasts.push(`${seconds(openedAt)} s ${text}`));
  await page.addInitScript(() => {
    new MutationObserver((changes) => {
      for (const change of changes) {
        // Only what lands in the notices' corner (or the corner itself, which comes with
        // the first notice), so that a grid drawn anew costs next to nothing here.
        const inCorner = change.target instanceof Element && change.target.closest(".toast-viewport");
        for (const node of change.addedNodes) {
          if (!(node instanceof Element) || !(inCorner || node.classList.contains("toast-viewport"))) continue;
          for (const m of node.matches(".toast-message") ? [node] : node.querySelectorAll(".toast-message")) {
            window.__e2eToast(m.textContent.replace(/\u200b/g, ""));
          }
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  page.on("requestfailed", (r) => {
    waiting.delete(r);
    // A request the page let go of (it moved on, or a newer read replaced it) is no fault.
    const why = r.failure()?.errorText ?? "no reason given";
    if (why !== "net::ERR_ABORTED") problems.push(`failed ${r.method()} ${r.url()}: ${why}`);
  });
  return {
    page,
    problems,
    waiting: () => [...waiting].map(([r, sent]) => `${r.method()} ${r.url()} (${seconds(sent)} s)`),
    writes,
    toasts,
    slowest: (n = 4) => slow.sort((a, b) => b[0] - a[0]).slice(0, n).map(([ms, what]) => `${what} ${(ms / 1000).toFixed(1)} s`),
    check() {
      const csp = problems.filter((p) => /Content Security Policy|Refused to/i.test(p));
      if (csp.length) throw new Error(`policy violations: ${csp.join(" | ")}`);
    },
    // On a shared browser, every page the scenario opened closes (a window it opened too).
    close: async () => {
      if (!shared) return context.close();
      await Promise.all(context.pages().filter((p) => p !== shared.keep).map((p) => p.close()));
    },
  };
}

/**
 * Runs one scenario ({name, slug, run}) on a page of its own and reports it on
 * a line of its own. `run` receives {page, base, backend, outDir, stopBackend,
 * shot}; a failure keeps a screenshot as e2e-output/failed-SLUG.png. Answers
 * whether it passed.
 */
/**
 * The backend's last logged traceback, with the line before it, from its first line to
 * the exception, leaving out the frames of the web framework and its libraries between
 * the request and our code, which say nothing of the fault and would push the exception
 * itself past what a log keeps.
 */
export function lastError(log) {
  const at = log.lastIndexOf("Traceback (most recent call last)");
  if (at < 0) return null;
  const lines = log.slice(at).split("\n");
  const next = lines.findIndex((line, i) => i > 0 && line.startsWith("[ORVEN backend]"));
  const kept = [];
  let skipping = false;
  for (const line of next > 0 ? lines.slice(0, next) : lines) {
    const frame = line.match(/^\s+File "([^"]+)"/);
    if (frame) skipping = !frame[1].includes("orven_backend");
    else if (!/^\s/.test(line)) skipping = false;
    if (!skipping) kept.push(line);
  }
  return `${log.slice(Math.max(0, at - 300), at)}${kept.join("\n").slice(-6000)}`;
}

export async function runScenario(browser, scenario, { base, backend, reducedMotion = false }) {
  const started = performance.now();
  const cpuBefore = cpuTrace ? cpuSnapshot() : null;
  const opened = await openPage(browser, { reducedMotion });
  const { page } = opened;
  try {
    await scenario.run({
      page,
      base,
      backend,
      outDir,
      stopBackend: () => backend.stop(),
      shot: (name) => screenshot(page, name),
    });
    opened.check();
    console.log(`e2e: ok   ${scenario.name} (${seconds(started)} s)`);
    return true;
  } catch (e) {
    // A failed request says why only in its cause (a refused or reset connection).
    console.log(`e2e: FAIL ${scenario.name}: ${e?.stack ?? e}${e?.cause ? `\n  cause: ${e.cause?.stack ?? e.cause}` : ""}`);
    // One line of where the page stood, kept with the failure at the end of a cut log.
    const text = await page.evaluate(() => document.body?.innerText ?? "").catch(() => "");
    console.log(`e2e: where ${scenario.slug}: ${page.url()} | ${text.replace(/\s+/g, " ").slice(0, 600)}`);
    if (opened.problems.length) console.log(`  console errors: ${opened.problems.join(" | ")}`);
    const waiting = opened.waiting();
    if (waiting.length) console.log(`  requests still unanswered: ${waiting.join(" | ")}`);
    if (opened.writes.length) console.log(`  the page's writes (seconds since it opened): ${opened.writes.slice(-8).join(" | ")}`);
    if (opened.toasts.length) console.log(`  notices it raised: ${opened.toasts.slice(-8).join(" | ")}`);
    // The backend's own account of the last error it met, if it logged one.
    const error = lastError(backend.log());
    if (error) console.log(`  backend's last error:\n${error}`);
    await screenshot(page, `failed-${scenario.slug}`).catch(() => {});
    return false;
  } finally {
    if (cpuBefore) console.log(`e2e: ${cpuLine(cpuSpent(cpuBefore, cpuSnapshot()))} in ${scenario.slug}; slowest answers: ${opened.slowest().join(" | ")}`);
    await opened.close();
  }
}

/**
 * fetch, asked again once when the connection it went out on was closed by the backend
 * before any answer. A kept-alive connection the backend closes after its idle seconds
 * can be taken for the next request at that same moment (the client learns of the close
 * too late, most often on a busy machine); the request then never reached the backend,
 * and browsers ask again on a new connection, as this does.
 */
async function fetchReusing(url, init) {
  try {
    return await fetch(url, init);
  } catch (e) {
    if (e?.cause?.code !== "UND_ERR_SOCKET") throw e;
    return fetch(url, init);
  }
}

/**
 * Starts a backend (see startBackend) the way a scenario file meets it: the usage-data
 * question is answered (nothing shared), as a seeded folder has it, so no scenario meets
 * it by chance, unless `asksConsent`; the product tour is dismissed, as after a first
 * look, unless `offersTour` (the file starts where a new install offers it). A seeded
 * folder starts background work after the queue's few idle seconds; with `idleOnly`, the
 * user's default of five idle minutes is set again before any can start, so the work the
 * imports queued waits through the whole file: for files whose scenarios check no
 * background result, whose backend would spend seconds of processor on it. The backend
 * is closed again when this fails.
 */
export async function prepareBackend({ offersTour = false, asksConsent = false, idleOnly = false, ...options } = {}) {
  const backend = await startBackend(options);
  try {
    if (idleOnly) await backend.api("/settings/enrichment", { method: "POST", body: { idle_only: true } });
    if (!offersTour) await backend.api("/hints/dismiss", { method: "POST", body: { ids: ["tour"] } });
    if (!asksConsent && !options.seed && !options.seeded) await backend.api("/settings/telemetry", { method: "POST", body: { enabled: false } });
  } catch (e) {
    await backend.close();
    // A request that could not be made says why only in its cause; the backend's last
    // words say whether it was still there.
    const why = e?.cause ? `${e.message} (${e.cause?.message ?? e.cause})` : (e?.message ?? String(e));
    throw new Error(`${why}\n${backend.log().slice(-2000)}`, { cause: e });
  }
  return backend;
}

/**
 * Starts a backend (seeded when `seed` is given, or on a copy of a folder seeded
 * before when `seeded` is; with `env` added to its environment), serves the page,
 * opens a browser, and calls `fn` with
 *   {page, base, backend, shot, browser, runScenario}
 * where `page` is a fresh page, `shot(name)` screenshots it, and
 * `runScenario(scenario)` runs a scenario on a page of its own against the same
 * backend. Everything is closed afterwards, also when `fn` throws. Pass
 * `browser` to reuse one, and `root` to serve a built page other than
 * frontend/dist, and `backend` to use one prepareBackend started before (it is closed
 * here too); `fn`'s result is answered. The backend is prepared as prepareBackend says.
 * With `ownPage: false`, `fn` gets no page of its own (nor `shot`): a caller that runs
 * every scenario on a page of its own does not pay for a browser context it never uses.
 * With `reducedMotion`, every page opens with the reduced-motion preference.
 */
export async function withApp(fn, { build = defaultBuild(), seed, seeded, env, browser: shared, root, offersTour = false, asksConsent = false, backend: started, ownPage = true, reducedMotion = false } = {}) {
  const backend = started ?? (await prepareBackend({ build, seed, seeded, env, offersTour, asksConsent }));
  let server;
  let browser = shared;
  let opened;
  try {
    server = await servePage(root);
    browser ??= await launchBrowser();
    if (ownPage) opened = await openPage(browser);
    const result = await fn({
      page: opened?.page,
      base: server.base,
      backend,
      browser,
      shot: opened ? (name) => screenshot(opened.page, name) : undefined,
      runScenario: (scenario) => runScenario(browser, scenario, { base: server.base, backend, reducedMotion }),
    });
    opened?.check();
    return result;
  } finally {
    await opened?.close().catch(() => {});
    if (!shared) await browser?.close().catch(() => {});
    await server?.close();
    await backend.close();
  }
}
