// End-to-end run of the built page in headless Chromium against the real
// backend. Usage: node e2e/run.mjs BUILD_DIR
//
// The page always talks to the backend at 127.0.0.1:8000. So that the run
// never meets another backend on this machine, it moves itself into a private
// network namespace (root only) where that port is its own.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { cspFromConfig } from "./cspFromConfig.mjs";
import { startStaticServer } from "./staticServer.mjs";
import { scenarios } from "./scenarios.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const app = resolve(here, "..");
const repo = resolve(app, "..");
const build = resolve(process.argv[2] ?? join(repo, "build"));
const backendExe = join(build, "backend", "orven-backend");
const outDir = join(app, "e2e-output");
const BACKEND = "http://127.0.0.1:8000";
const PAGE_PORT = 5173;

function inPrivateNetwork() {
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

async function waitFor(fn, ms, what) {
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

async function main() {
  inPrivateNetwork();
  const busy = await fetch(`${BACKEND}/health`).then(() => true, () => false);
  if (busy) {
    // A run that cannot start its own backend has tested nothing; it must not
    // read as a pass.
    console.log("e2e: FAIL set-up: port 8000 is taken and no private network is available (run as root, or free the port)");
    console.log("e2e: 0 passed, 1 failed");
    return 1;
  }
  mkdirSync(outDir, { recursive: true });
  const dataHome = mkdtempSync(join(tmpdir(), "orven-e2e-"));
  const backend = spawn(backendExe, [], {
    // The page is served from the development origin, which the backend admits only
    // when a development run names it.
    env: { ...process.env, XDG_DATA_HOME: dataHome, ORVEN_SIDECAR_PORT: "8000",
           ORVEN_ALLOWED_ORIGINS: `http://localhost:${PAGE_PORT}` },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let backendLog = "";
  // A backend that cannot start is reported through the wait for /health below.
  backend.on("error", (e) => (backendLog += `could not start ${backendExe}: ${e.message}\n`));
  backend.stdout.on("data", (d) => (backendLog += d));
  backend.stderr.on("data", (d) => (backendLog += d));
  const stopBackend = async () => {
    backend.kill("SIGTERM");
    await waitFor(async () => !(await fetch(`${BACKEND}/health`).then(() => true, () => false)), 15_000, "the backend to stop");
  };
  const csp = cspFromConfig(join(repo, "config", "app_config.h"));
  const server = await startStaticServer({ root: join(app, "dist"), port: PAGE_PORT, csp });
  const { chromium } = await import("playwright-core");
  let browser;
  let passed = 0;
  let failed = 0;
  try {
    await waitFor(async () => (await fetch(`${BACKEND}/health`)).ok, 60_000, "the backend's /health");
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
    for (const scenario of scenarios) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      const problems = [];
      page.on("console", (m) => {
        if (m.type() === "error") problems.push(m.text());
      });
      page.on("pageerror", (e) => problems.push(String(e)));
      page.on("response", (r) => {
        if (r.status() >= 400) problems.push(`${r.status()} ${r.request().method()} ${r.url()}`);
      });
      try {
        await scenario.run({ page, base: `http://localhost:${PAGE_PORT}`, backend: BACKEND, outDir, stopBackend });
        const csp = problems.filter((p) => /Content Security Policy|Refused to/i.test(p));
        if (csp.length) throw new Error(`policy violations: ${csp.join(" | ")}`);
        console.log(`e2e: ok   ${scenario.name}`);
        passed += 1;
      } catch (e) {
        failed += 1;
        console.log(`e2e: FAIL ${scenario.name}: ${e?.stack ?? e}`);
        if (problems.length) console.log(`  console errors: ${problems.join(" | ")}`);
        await page.screenshot({ path: join(outDir, `failed-${scenario.slug}.png`) }).catch(() => {});
      } finally {
        await context.close();
      }
    }
  } catch (e) {
    failed += 1;
    console.log(`e2e: FAIL set-up: ${e?.stack ?? e}`);
    console.log(backendLog.slice(-4000));
  } finally {
    await browser?.close();
    server.close();
    backend.kill("SIGTERM");
    await new Promise((r) => setTimeout(r, 500));
    if (backend.exitCode === null) backend.kill("SIGKILL");
    rmSync(dataHome, { recursive: true, force: true });
  }
  if (passed + failed === 0) {
    failed = 1;
    console.log("e2e: FAIL no scenario ran");
  }
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
