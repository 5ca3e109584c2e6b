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

export class LongestFirst extends BaseSequencer {
  async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const table = readDurations();
    const root = this.ctx.config.root;
    const took = (spec: TestSpecification) => {
      const key = `${spec.project.name}:${relative(root, spec.moduleId)}`;
      // A file neither record knows is new: it goes first, as Vitest itself does.
      return this.ctx.cache.getFileTestResults(key)?.duration ?? table[key] ?? Number.POSITIVE_INFINITY;
    };
    return [...files].sort((a, b) => took(b) - took(a));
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
