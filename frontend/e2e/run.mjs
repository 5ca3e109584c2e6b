// End-to-end run of the built page in headless Chromium against the real
// backend. Usage: node e2e/run.mjs BUILD_DIR [SCENARIO_FILE ...]
//
// Every file in e2e/scenarios/ exports `scenarios` (a list of {name, slug,
// run}) and may export `seed` (a project and data sets to find on start, see
// harness.mjs), `env` (added to the backend's environment), `offersTour` and
// `asksConsent` (the file starts where a new user meets the tour, or the usage-data
// question). The scenarios of one file run in order against one backend on a data
// folder of its own; naming files (e.g. `frame`) runs only those. The folders the
// files' seeds describe are made once, by one run of the test kit, before the first
// file starts; each file gets a copy of its seed's folder.
//
// The page always talks to the backend at 127.0.0.1:8000. So that the run
// never meets another backend on this machine, it moves itself into a private
// network namespace (root only) where that port is its own.
import { appendFileSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { backendAnswers, enterPrivateNetwork, launchBrowser, repoDir, seconds, seedDataHomes, withApp } from "./harness.mjs";

const scenarioDir = fileURLToPath(new URL("./scenarios", import.meta.url));
const build = resolve(process.argv[2] ?? join(repoDir, "build"));
const only = process.argv.slice(3).map((name) => name.replace(/\.mjs$/, ""));

function scenarioFiles() {
  const names = readdirSync(scenarioDir)
    .filter((f) => f.endsWith(".mjs"))
    .map((f) => f.replace(/\.mjs$/, ""))
    .sort();
  const unknown = only.filter((n) => !names.includes(n));
  if (unknown.length) throw new Error(`no scenario file ${unknown.join(", ")} in ${scenarioDir}`);
  return only.length ? names.filter((n) => only.includes(n)) : names;
}

async function main() {
  enterPrivateNetwork();
  let passed = 0;
  let failed = 0;
  if (await backendAnswers()) {
    // A run that cannot start its own backend has tested nothing; it must not
    // read as a pass.
    console.log("e2e: FAIL set-up: port 8000 is taken and no private network is available (run as root, or free the port)");
    console.log("e2e: 0 passed, 1 failed");
    return 1;
  }
  let browser;
  const failedFiles = new Set();
  const templates = mkdtempSync(join(tmpdir(), "orven-e2e-seeds-"));
  try {
    const files = [];
    for (const file of scenarioFiles()) {
      files.push({ file, mod: await import(pathToFileURL(join(scenarioDir, `${file}.mjs`)).href) });
    }
    // One folder per distinct seed, made in one go; a file whose seed could not be
    // made fails its set-up below.
    const plans = [...new Set(files.filter((f) => f.mod.seed).map((f) => JSON.stringify(f.mod.seed)))];
    const homes = plans.map((_, i) => join(templates, `seed-${i}`));
    let made = [];
    let seedError = null;
    const seeding = performance.now();
    try {
      made = seedDataHomes(build, plans.map((plan, i) => ({ home: homes[i], seed: JSON.parse(plan) })), join(templates, "sources"));
    } catch (e) {
      seedError = e;
    }
    if (plans.length) console.log(`e2e: seeded ${plans.length} data folders in ${seconds(seeding)} s`);
    browser = await launchBrowser();
    for (const { file, mod } of files) {
      const fileStarted = performance.now();
      let setUp = null;
      try {
        let seeded;
        if (mod.seed) {
          if (seedError) throw seedError;
          const i = plans.indexOf(JSON.stringify(mod.seed));
          if (made[i]?.error) throw new Error(`seeding the data folder failed: ${made[i].error}`);
          seeded = { home: homes[i], seeded: made[i] };
        }
        await withApp(
          async ({ runScenario }) => {
            setUp = seconds(fileStarted);
            for (const scenario of mod.scenarios) {
              if (await runScenario(scenario)) passed += 1;
              else {
                failed += 1;
                failedFiles.add(file);
              }
            }
          },
          { build, seeded, env: mod.env, browser, offersTour: mod.offersTour === true, asksConsent: mod.asksConsent === true },
        );
      } catch (e) {
        failed += 1;
        failedFiles.add(file);
        console.log(`e2e: FAIL set-up of ${file}: ${e?.stack ?? e}`);
      }
      console.log(`e2e: file ${file} took ${seconds(fileStarted)} s (set-up ${setUp ?? "-"} s)`);
    }
  } catch (e) {
    failed += 1;
    console.log(`e2e: FAIL set-up: ${e?.stack ?? e}`);
  } finally {
    await browser?.close();
    rmSync(templates, { recursive: true, force: true });
  }
  if (passed + failed === 0) {
    failed = 1;
    console.log("e2e: FAIL no scenario ran");
  }
  // The scenario files that failed, for a caller that gives each one more run.
  if (process.env.ORVEN_E2E_FAILED_FILES && failedFiles.size) appendFileSync(process.env.ORVEN_E2E_FAILED_FILES, [...failedFiles].map((f) => `${f}\n`).join(""));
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
