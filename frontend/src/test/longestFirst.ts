import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { relative } from "node:path";
import { BaseSequencer, type TestModule, type TestSpecification } from "vitest/node";
import type { Reporter } from "vitest/reporters";

// Test files run longest first, so that no worker starts a long file when the others are
// nearly done. Vitest orders by its own record of the last run on this machine; a clean
// clone has none and would order by file size, which puts a short file with a slow check
// (the route contract's type scan) last. There the times in this table, measured on an
// earlier whole run, decide. `ORVEN_RECORD_TEST_DURATIONS=1 npx vitest run` writes it again.

export const DURATIONS_FILE = new URL("./durations.json", import.meta.url);

type Durations = Record<string, number>;

function readDurations(): Durations {
  try {
    return JSON.parse(readFileSync(DURATIONS_FILE, "utf8")) as Durations;
  } catch {
    return {};
  }
}

/** The environment a file runs in: its own `@vitest-environment` line, else its project's. */
function environmentOf(spec: TestSpecification): string {
  let head = "";
  try {
    head = readFileSync(spec.moduleId, "utf8").slice(0, 400);
  } catch {
    /* a file that cannot be read fails in its worker, where Vitest says why */
  }
  return /@vitest-environment\s+([\w-]+)/.exec(head)?.[1] ?? spec.project.config.environment;
}

export class LongestFirst extends BaseSequencer {
  async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const table = readDurations();
    const root = this.ctx.config.root;
    const took = (spec: TestSpecification) => {
      const key = `${spec.project.name}:${relative(root, spec.moduleId)}`;
      // A file neither record knows is new: it goes first, as Vitest itself does.
      return this.ctx.cache.getFileTestResults(key)?.duration ?? table[key] ?? Number.POSITIVE_INFINITY;
    };
    // Vitest runs the files of one pool in groups by environment, one group after the other,
    // in the order the environments first appear in this list. The files without a document
    // go first: they are short, and the longest of them (the route contract, whose scan runs
    // in a process of its own) then starts at once instead of last. The page files, most of
    // the work, follow longest first. Led by a page file, the plain files all waited for the
    // last page file to start, and the run ended on the route contract.
    const plain = (spec: TestSpecification) => (environmentOf(spec) === "node" ? 0 : 1);
    return [...files].sort((a, b) => plain(a) - plain(b) || took(b) - took(a));
  }
}

/** Writes each file's whole time in a worker (set-up, collection and tests) into the table. */
export class RecordDurations implements Reporter {
  private root = "";

  onInit(ctx: { config: { root: string } }) {
    this.root = ctx.config.root;
  }

  onTestRunEnd(modules: ReadonlyArray<TestModule>) {
    const table: Durations = existsSync(DURATIONS_FILE) ? readDurations() : {};
    for (const m of modules) {
      const d = m.diagnostic();
      const whole = d.prepareDuration + d.environmentSetupDuration + d.setupDuration + d.collectDuration + d.duration;
      table[`${m.project.name}:${relative(this.root, m.moduleId)}`] = Math.round(whole);
    }
    const sorted = Object.fromEntries(Object.keys(table).sort().map((k) => [k, table[k]]));
    writeFileSync(DURATIONS_FILE, `${JSON.stringify(sorted, null, 2)}\n`);
  }
}
