import { configDefaults } from "vitest/config";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { iconsOneByOne } from "./src/test/iconsOneByOne";
import { LongestFirst, RecordDurations } from "./src/test/longestFirst";

// The page is served from the shell's embedded asset table and, during
// development, from the dev server at localhost:5173. Both load every script
// from a file: the content security policy forbids inline scripts.
// Node before 20.17 has no require of an ES module, and no switch for it either.
// Tests that compute a great deal in the test itself (the backdrop draws thousands of points a
// frame, the files map lays out its graph twice a case): in a VM context every lookup of a
// global such as Math goes through the context's interceptor, several times slower, so these
// run in plain worker threads. They run without a document unless the file asks for one
// (`// @vitest-environment jsdom` on its first line).
const COMPUTING = ["src/shared/backdrop/backdrop.test.tsx", "src/shared/links/mapLayout.test.ts"];
const REQUIRE_ESM_OFF = process.allowedNodeEnvironmentFlags.has("--no-experimental-require-module") ? ["--no-experimental-require-module"] : [];
// Each worker keeps the code it compiled for a library and gives it to the next file's copy
// (see tools/testModuleCodeCache.mjs).
const MODULE_CODE_CACHE = new URL("./tools/testModuleCodeCache.mjs", import.meta.url).href;
// Each worker's document library passes over the style rules that name other elements (see
// tools/testStyleRuleFilter.mjs).
const STYLE_RULE_FILTER = new URL("./tools/testStyleRuleFilter.mjs", import.meta.url).href;

export default defineConfig({
  // The unit tests read each icon from its own module (see src/test/iconsOneByOne.ts).
  plugins: [react(), ...(process.env.VITEST ? [iconsOneByOne()] : [])],
  base: "/",
  server: { port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Keep the entry small; every page is its own chunk through the lazy route table.
    chunkSizeWarningLimit: 800,
  },
  // Component tests (*.test.tsx) run in a document (jsdom); the rest in plain Node,
  // which starts in a fraction of the time. A *.test.ts file that needs the browser's
  // objects (storage, window, document) says so on its first line:
  // `// @vitest-environment jsdom`.
  test: {
    globals: true,
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // A test ends when its last wait is met; the deadline only bounds one that never
    // gets there, and must leave room for a busy machine (lazily loaded pages take
    // seconds there). In the whole run on a slow eight-core machine, where each worker
    // gets a fifth of a core, the heaviest test (300 rows of the Columns view drawn
    // twice, 5 processor-seconds) took 57 s.
    testTimeout: 120_000,
    // The same for a set-up or clean-up step: taking down a large page can take seconds too.
    hookTimeout: 120_000,
    // Each file gets a fresh module graph and a window (or Node context) of its own, run in
    // a VM context inside a worker that lives on: the worker loads the document library once,
    // and reads and compiles the libraries the tests import once, rather than for every file,
    // which halves the processor time of the suite. A worker whose heap passes the limit is
    // replaced, which keeps the run under 3 GB on an eight-core machine. Node's require of an
    // ES module is turned off in the workers: the VM loader reads every required file as
    // CommonJS, and with it on, Node hands a CommonJS package (the chart library's) the ES
    // build of a dependency it requires.
    // A page file's window is never collected once the file has run (Node 20 holds a VM
    // context for as long as an ES module loaded into it lives, and Vitest's own modules are
    // among them), so a worker's heap grows with each page file (some 9 MB on average in a whole
    // run of six workers, none of which reached the limit) until the limit replaces it; a new
    // worker loads the document library and Vitest and compiles every library
    // afresh, about two processor-seconds. Three workers for every four cores: the suite shares
    // the machine with the backend suite and the page runs, and there a core goes to each
    // runnable thread in turn, so six workers on eight cores ended a loaded run (load 30 and
    // more) a fifth sooner than four, for a tenth more processor time on an idle machine and
    // some 3 GB of memory instead of 2.
    // The libraries every component test loads arrive pre-built, each as one module instead of
    // the hundreds of files they ship as (the role tables alone are some 150): in a file's fresh
    // module graph each file is looked up, read and compiled again, so this takes a tenth off a
    // small page file's own cost and holds less memory per file. React itself stays as it is
    // (Vitest keeps it out, so that there is one React), and the chart library too: the files
    // that stand it in (test/noCharts.ts) name its parts, which a pre-built copy reads otherwise.
    deps: {
      optimizer: {
        web: {
          enabled: true,
          include: [
            "react-dom",
            "react-dom/client",
            "react-router",
            "@tanstack/react-query",
            "@testing-library/react",
            "@testing-library/dom",
            "@testing-library/user-event",
            "@testing-library/jest-dom/vitest",
            "aria-query",
            "dom-accessibility-api",
          ],
        },
      },
    },
    pool: "vmThreads",
    maxWorkers: "75%",
    poolOptions: { vmThreads: { memoryLimit: "512MB", execArgv: [...REQUIRE_ESM_OFF, "--import", MODULE_CODE_CACHE, "--import", STYLE_RULE_FILTER] } },
    sequence: { sequencer: LongestFirst },
    // Only a run asked to record the times changes the reporters; any other keeps Vitest's own.
    ...(process.env.ORVEN_RECORD_TEST_DURATIONS ? { reporters: ["default", new RecordDurations()] } : {}),
    projects: [
      { extends: true, test: { name: "logic", environment: "node", include: ["src/**/*.test.ts"], exclude: [...configDefaults.exclude, ...COMPUTING] } },
      { extends: true, test: { name: "components", environment: "jsdom", include: ["src/**/*.test.tsx"], exclude: [...configDefaults.exclude, ...COMPUTING] } },
      { extends: true, test: { name: "computing", environment: "node", include: COMPUTING, pool: "threads" } },
    ],
  },
});
