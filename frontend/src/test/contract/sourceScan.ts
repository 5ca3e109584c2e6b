import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import type { ApiCall, Unreadable } from "./apiCalls";
import type { TypedRead } from "./replyFields";

/** What the page's source files say about its requests: the paths it writes and the reply types it names. */
export interface SourceScan {
  pages: { calls: ApiCall[]; unreadable: Unreadable[] };
  reads: TypedRead[];
}

/**
 * The scan of the page's source files under `root`, run in a process of its own
 * (sourceScanMain.ts). Parsing every file and building the typed program is seconds of
 * uninterrupted work, a minute on a busy machine; inside a test worker it would hold up
 * the worker's messages to the test runner for as long, which the runner reports as an
 * error of the whole run.
 */
export async function scanSourcesApart(root: string): Promise<SourceScan> {
  const runner = join(root, "node_modules", "vite-node", "vite-node.mjs");
  const { stdout } = await promisify(execFile)(process.execPath, [runner, join("src", "test", "contract", "sourceScanMain.ts")], {
    cwd: root,
    maxBuffer: 256 * 1024 * 1024,
  });
  return JSON.parse(stdout) as SourceScan;
}
