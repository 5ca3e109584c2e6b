// End-to-end run of the built page in headless Chromium against the real
// backend. Usage:
//   node e2e/run.mjs BUILD_DIR [--shards N] [--record-durations] [SCENARIO_FILE ...]
//
// Every file in e2e/scenarios/ exports `scenarios` (a list of {name, slug,
// run}) and may export `seed` (a project and data sets to find on start, see
// harness.mjs), `env` (added to the backend's environment), `offersTour` and
// `asksConsent` (the file starts where a new user meets the tour, or the usage-data
// question), `idleOnly` (background work waits for idle minutes, see prepareBackend),
// and `reducedMotion` (its pages open with the reduced-motion preference: the
// files whose screens stand on the welcome backdrop, which headless Chromium, with no
// graphics card and no software renderer the page can name, would draw at the full pace
// of a graphics card; the moving drawing is the shared pieces' run's and the unit tests').
// The scenarios of one file run in order against one backend on a data folder of its
// own; naming files (e.g. `frame`) runs only those. The folders the files' seeds
// describe are made once per run as the run starts (with several runners, in as many
// groups side by side), and a file that needs one waits only for its own; each file
// gets a copy of its seed's folder.
//
// With `--shards N`, N runners work side by side, each with its own browser and its
// own private network, taking the next file from one queue until none is left. The
// queue starts with the files that took longest (e2e/durations.json, measured by
// earlier runs), so that no runner is left with a long file at the end while the
// others wait. `--record-durations` writes this run's times per file into that table.
// Each file's lines are printed together once it has ended.
//
// The page always talks to the backend at 127.0.0.1:8000. So that the run
// never meets another backend on this machine, each runner moves itself into a
// private network namespace (root only) where that port is its own; there it is a
// relay to the current file's backend, so that the next file's backend can start
// beforehand (see runQueue).
import { spawn, spawnSync } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { format } from "node:util";
import { cpuLine, cpuSnapshot, cpuSpent, cpuTrace } from "./cpu.mjs";
import { backendAnswers, enterPrivateNetwork, launchSharedBrowser, prepareBackend, repoDir, seconds, seedDataHomes, startRelay, withApp } from "./harness.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const scenarioDir = join(here, "scenarios");
const durationsFile = join(here, "durations.json");

const args = process.argv.slice(2);
const build = resolve(args[0] && !args[0].startsWith("--") ? args.shift() : join(repoDir, "build"));
let shards = 1;
let recordDurations = false;
let workerDir = null;
const only = [];
while (args.length) {
  const arg = args.shift();
  if (arg === "--shards") shards = Math.max(1, Number.parseInt(args.shift(), 10) || 1);
  else if (arg === "--record-durations") recordDurations = true;
  else if (arg === "--worker") workerDir = args.shift();
  else only.push(arg.replace(/\.mjs$/, ""));
}

function scenarioFiles() {
  const names = readdirSync(scenarioDir)
    .filter((f) => f.endsWith(".mjs"))
    .map((f) => f.replace(/\.mjs$/, ""))
    .sort();
  const unknown = only.filter((n) => !names.includes(n));
  if (unknown.length) throw new Error(`no scenario file ${unknown.join(", ")} in ${scenarioDir}`);
  return only.length ? names.filter((n) => only.includes(n)) : names;
}

const importScenarios = (file) => import(pathToFileURL(join(scenarioDir, `${file}.mjs`)).href);

function readDurations() {
  try {
    return JSON.parse(readFileSync(durationsFile, "utf-8"));
  } catch {
    return {};
  }
}

/** The files longest first; a file the table does not know yet counts as the longest. */
function queueOrder(files, durations) {
  const longest = Math.max(0, ...Object.values(durations));
  const took = (f) => durations[f] ?? longest + 1;
  return [...files].sort((a, b) => took(b) - took(a) || a.localeCompare(b));
}

/**
 * Writes the plan the runners read (the queue, and which files need a seeded folder),
 * then makes one folder per distinct seed in `groups` runs of the seeding tool side by
 * side (each with its own folder of shipped sets, which its folders keep reading), the
 * folders of the files first in the queue first. seeds.json says, per file, its seeded
 * folder or why it could not be made, as each folder is made, and whether all are made;
 * runners take the files whose folders are ready meanwhile. Answers once the plan is
 * written, with `seeding`: a promise that ends when every folder is made.
 */
async function prepare(dir, files, groups) {
  const mods = {};
  for (const file of files) mods[file] = await importScenarios(file);
  const queue = queueOrder(files, readDurations());
  const needsSeed = queue.filter((f) => mods[f].seed);
  writeFileSync(join(dir, "plan.json"), JSON.stringify({ queue, needsSeed, runners: groups }));
  mkdirSync(join(dir, "claims"), { recursive: true });
  const seeds = [...new Set(needsSeed.map((f) => JSON.stringify(mods[f].seed)))];
  const homes = seeds.map((_, i) => join(dir, `seed-${i}`));
  const seeded = {};
  const heardOf = new Set();
  const publish = (done) => {
    // Written whole, then renamed: a runner never reads half of it.
    writeFileSync(join(dir, "seeds.json.part"), JSON.stringify({ files: seeded, done }));
    renameSync(join(dir, "seeds.json.part"), join(dir, "seeds.json"));
  };
  const made = (i, holds) => {
    heardOf.add(i);
    for (const file of needsSeed.filter((f) => JSON.stringify(mods[f].seed) === seeds[i])) {
      seeded[file] = holds?.error ? { error: `seeding the data folder failed: ${holds.error}` } : { home: homes[i], seeded: holds };
    }
  };
  publish(seeds.length === 0);
  const seeding = (async () => {
    const started = performance.now();
    const count = Math.max(1, Math.min(groups, seeds.length));
    await Promise.all(
      Array.from({ length: count }, async (_, g) => {
        const mine = seeds.map((_, i) => i).filter((i) => i % count === g);
        if (!mine.length) return;
        const heard = (k, holds) => {
          made(mine[k], holds);
          publish(false);
        };
        try {
          await seedDataHomes(build, mine.map((i) => ({ home: homes[i], seed: JSON.parse(seeds[i]) })), join(dir, `sources-${g}`), heard);
        } catch (e) {
          for (const i of mine) if (!heardOf.has(i)) made(i, { error: e?.message ?? String(e) });
        }
      }),
    );
    if (seeds.length) console.log(`e2e: seeded ${seeds.length} data folders in ${seconds(started)} s`);
    for (const file of needsSeed) seeded[file] ??= { error: "seeding the data folder failed: no answer for its folder" };
    publish(true);
  })();
  return { seeding };
}

/** What seeding has made so far ({files, done}; see prepare). */
function readSeeds(dir) {
  try {
    return JSON.parse(readFileSync(join(dir, "seeds.json"), "utf-8"));
  } catch {
    return { files: {}, done: false };
  }
}

/**
 * The next file of the queue no runner has taken yet (a claim is a folder: making it is
 * atomic) whose seeded folder, if it needs one, is ready.
 */
function claimNext(dir, plan, seeds) {
  for (const file of plan.queue) {
    if (plan.needsSeed.includes(file) && !seeds.files[file]) continue;
    try {
      mkdirSync(join(dir, "claims", file));
      return file;
    } catch {
      // Taken by another runner.
    }
  }
  return null;
}

/** The next file to run, waiting for seeded folders when only files that need them are left. */
async function nextFile(dir, plan) {
  for (;;) {
    // A run that ended meanwhile (its folder is gone) has nothing more to give.
    if (!existsSync(join(dir, "plan.json"))) return { file: null, seeds: null };
    const seeds = readSeeds(dir);
    const file = claimNext(dir, plan, seeds);
    if (file || seeds.done) return { file, seeds };
    await new Promise((r) => setTimeout(r, 200));
  }
}

/**
 * Whether a file's backend may run beside another file's: not when the file gives its
 * backend an environment of its own or has to do with the model engine (it starts a
 * stand-in engine on the engine's port, or checks that none answers there), which
 * a second backend would see or disturb.
 */
function keepsToItself(file, mod) {
  return !mod.env && !/\b(standin|stand-in|engines?)\b/i.test(readFileSync(join(scenarioDir, `${file}.mjs`), "utf-8"));
}

/**
 * Starts `file`'s backend on `port` (a copy of its seeded folder, when it has one).
 * Answers {file, mod, backend, started} or, when it could not be started, {file, error}.
 */
async function openFile(file, seeds, port) {
  const started = performance.now();
  try {
    const mod = await importScenarios(file);
    const seeded = seeds?.files[file];
    if (seeded?.error) throw new Error(seeded.error);
    const backend = await prepareBackend({ build, seeded, env: mod.env, port, offersTour: mod.offersTour === true, asksConsent: mod.asksConsent === true, idleOnly: mod.idleOnly === true });
    return { file, mod, backend, started };
  } catch (e) {
    return { file, started, error: e };
  }
}

/**
 * The next file of the queue, claimed now if one can be without waiting, while more
 * files are left unclaimed than there are runners (near the end of the queue a runner
 * takes a file only when it is free, so that none sits on one while another is idle).
 */
function claimAhead(dir, plan) {
  const unclaimed = plan.queue.filter((f) => !existsSync(join(dir, "claims", f))).length;
  if (unclaimed <= plan.runners) return null;
  const seeds = readSeeds(dir);
  const file = claimNext(dir, plan, seeds);
  return file ? { file, seeds } : null;
}

/**
 * One runner: takes files from the queue in `dir` until none is left, running each
 * against a backend of its own. With `grouped`, each file's lines are held and printed
 * together when it ends, so that runners side by side do not mix their lines. Answers
 * {passed, failed}.
 *
 * In a private network, the page's port 8000 is a relay (see startRelay) to the
 * current file's backend, which listens on a port of its own; so, while a file runs,
 * the next file is claimed and its backend started on the other port, and the next
 * file's start (half a minute of waiting on a loaded machine) is not spent in turn.
 * Only files that keep to themselves (see keepsToItself) overlap so.
 */
async function runQueue(dir, { grouped }) {
  const plan = JSON.parse(readFileSync(join(dir, "plan.json"), "utf-8"));
  let passed = 0;
  let failed = 0;
  const failedFiles = new Set();
  const print = console.log;
  let held = [];
  if (grouped) console.log = (...a) => held.push(format(...a));
  const flush = () => {
    if (grouped && held.length) process.stdout.write(`${held.join("\n")}\n`);
    held = [];
  };
  let browser;
  let relay = null;
  let ahead = null;
  // The browser starts while the first file's backend does.
  const launching = launchSharedBrowser();
  launching.catch(() => {});
  try {
    if (process.env.ORVEN_E2E_NETNS === "1") relay = await startRelay();
    const ports = relay ? [8001, 8002] : [8000];
    let turn = 0;
    let lastEnded = performance.now();
    for (;;) {
      let opening = ahead;
      ahead = null;
      if (!opening) {
        const { file, seeds } = await nextFile(dir, plan);
        if (!file) break;
        opening = { file, seeds, open: openFile(file, seeds, ports[turn++ % ports.length]) };
      }
      const { file } = opening;
      const opened = await opening.open;
      if (!browser) {
        try {
          browser = await launching;
        } catch (e) {
          await opened.backend?.close();
          throw e;
        }
      }
      // The file's time is the runner's: from when the file before it ended.
      const fileStarted = Math.max(lastEnded, opened.started);
      const cpuBefore = cpuTrace ? cpuSnapshot() : null;
      let setUp = null;
      // Looking for the next file while this one runs ends with it.
      let running = true;
      let lookAgain = null;
      const lookAhead = async () => {
        const next = claimAhead(dir, plan);
        if (!next) {
          // While the seeded folders are still being made, the next file may be waiting
          // for its own: it is looked for again each second while this file runs.
          if (running && !readSeeds(dir).done) lookAgain = setTimeout(lookAhead, 1000);
          return;
        }
        ahead = next;
        // The next file's backend starts now only when it keeps to itself too (a file
        // that cannot be read says so when its turn comes); once this file has ended,
        // it starts at once anyway (below), and not twice.
        const quiet = await importScenarios(next.file).then((mod) => keepsToItself(next.file, mod), () => false);
        if (quiet && !next.open) next.open = openFile(next.file, next.seeds, ports[turn++ % ports.length]);
      };
      try {
        if (opened.error) throw opened.error;
        if (relay) relay.target = opened.backend.port;
        await withApp(
          async ({ runScenario }) => {
            setUp = seconds(fileStarted);
            if (relay && keepsToItself(file, opened.mod)) await lookAhead();
            for (const scenario of opened.mod.scenarios) {
              if (await runScenario(scenario)) passed += 1;
              else {
                failed += 1;
                failedFiles.add(file);
              }
            }
          },
          { build, backend: opened.backend, browser, ownPage: false, reducedMotion: opened.mod.reducedMotion === true },
        );
      } catch (e) {
        failed += 1;
        failedFiles.add(file);
        console.log(`e2e: FAIL set-up of ${file}: ${e?.stack ?? e}`);
      } finally {
        running = false;
        clearTimeout(lookAgain);
        if (relay) relay.target = null;
      }
      if (ahead && !ahead.open) ahead.open = openFile(ahead.file, ahead.seeds, ports[turn++ % ports.length]);
      lastEnded = performance.now();
      const took = seconds(fileStarted);
      console.log(`e2e: file ${file} took ${took} s (set-up ${setUp ?? "-"} s)`);
      if (cpuBefore) console.log(`e2e: ${cpuLine(cpuSpent(cpuBefore, cpuSnapshot()))} in ${file}`);
      appendFileSync(join(dir, "times"), `${JSON.stringify({ file, took: Number(took) })}\n`);
      flush();
    }
  } catch (e) {
    failed += 1;
    console.log(`e2e: FAIL set-up: ${e?.stack ?? e}`);
  } finally {
    // A backend started ahead for a file that never ran (the runner stopped on a fault).
    const left = ahead?.open && (await ahead.open);
    await left?.backend?.close();
    flush();
    console.log = print;
    await relay?.close();
    await (browser ?? (await launching.catch(() => null)))?.close();
  }
  // The scenario files that failed, for a caller that gives each one more run.
  if (process.env.ORVEN_E2E_FAILED_FILES && failedFiles.size) appendFileSync(process.env.ORVEN_E2E_FAILED_FILES, [...failedFiles].map((f) => `${f}\n`).join(""));
  return { passed, failed };
}

/** A runner cannot start its own backend when port 8000 answers: it has tested nothing. */
async function portIsOurs() {
  if (!(await backendAnswers())) return true;
  console.log("e2e: FAIL set-up: port 8000 is taken and no private network is available (run as root, or free the port)");
  return false;
}

/** Starts `count` runners, each a copy of this script in a private network of its own. */
async function runShards(dir, count) {
  const children = Array.from({ length: count }, (_, i) => {
    const child = spawn(process.execPath, [fileURLToPath(import.meta.url), build, "--worker", dir], {
      stdio: ["ignore", "inherit", "inherit"],
      env: { ...process.env, ORVEN_E2E_RESULT: join(dir, `result-${i}.json`) },
    });
    return new Promise((done) => {
      child.on("error", () => done());
      child.on("close", () => done());
    });
  });
  await Promise.all(children);
  let passed = 0;
  let failed = 0;
  for (let i = 0; i < count; i++) {
    const file = join(dir, `result-${i}.json`);
    if (!existsSync(file)) {
      failed += 1;
      console.log(`e2e: FAIL runner ${i + 1} of ${count} ended without its result`);
      continue;
    }
    const r = JSON.parse(readFileSync(file, "utf-8"));
    passed += r.passed;
    failed += r.failed;
  }
  return { passed, failed };
}

/** Writes this run's times into the table, keeping those of files it did not run. */
function recordTimes(dir, files) {
  const table = readDurations();
  const known = new Set(readdirSync(scenarioDir).map((f) => f.replace(/\.mjs$/, "")));
  const times = existsSync(join(dir, "times")) ? readFileSync(join(dir, "times"), "utf-8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
  for (const { file, took } of times) table[file] = Math.round(took);
  const sorted = Object.fromEntries(Object.keys(table).filter((f) => known.has(f)).sort().map((f) => [f, table[f]]));
  writeFileSync(durationsFile, `${JSON.stringify(sorted, null, 2)}\n`);
  console.log(`e2e: wrote the times of ${times.length} of ${files.length} files into ${durationsFile}`);
}

async function main() {
  if (workerDir) {
    enterPrivateNetwork();
    const result = (await portIsOurs()) ? await runQueue(workerDir, { grouped: true }) : { passed: 0, failed: 1 };
    writeFileSync(process.env.ORVEN_E2E_RESULT, JSON.stringify(result));
    return 0;
  }
  // Runners side by side need a private network each; without one, a single runner.
  const sideBySide = shards > 1 && spawnSync("unshare", ["-n", "true"]).status === 0;
  if (!sideBySide) {
    enterPrivateNetwork();
    if (!(await portIsOurs())) {
      console.log("e2e: 0 passed, 1 failed");
      return 1;
    }
  }
  const dir = mkdtempSync(join(tmpdir(), "orven-e2e-seeds-"));
  let result = { passed: 0, failed: 0 };
  let files = [];
  try {
    files = scenarioFiles();
    const count = sideBySide ? Math.min(shards, files.length) : 1;
    const { seeding } = await prepare(dir, files, count);
    [result] = await Promise.all([count > 1 ? runShards(dir, count) : runQueue(dir, { grouped: false }), seeding]);
    if (recordDurations) recordTimes(dir, files);
  } catch (e) {
    result.failed += 1;
    console.log(`e2e: FAIL set-up: ${e?.stack ?? e}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  let { passed, failed } = result;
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
