// The database held by another program when the backend starts: the backend
// serves in safe mode, the page shows the recovery screen, and "Check again"
// brings the data back once the other program lets go. Then a damaged file is
// put right from the snapshot an update took.
import { spawn } from "node:child_process";
import { openSync, closeSync, readSync, writeSync } from "node:fs";
import { join } from "node:path";
import { defaultBuild, waitFor } from "../harness.mjs";
import { expect } from "../steps.mjs";

export const seed = { project: "Field survey", datasets: ["longley"] };
export const idleOnly = true;

const HOLDER = "import sys, duckdb\nconn = duckdb.connect(sys.argv[1])\nprint('holding', flush=True)\nsys.stdin.read()\n";

export const scenarios = [
  {
    name: "a database held by another program shows the recovery screen until it is released",
    slug: "recovery-held",
    async run({ page, base, backend, shot }) {
      const python = join(defaultBuild(), "backend", "_internal", "bin", "python");
      let holder;
      let held = false;
      await backend.restart(async () => {
        holder = spawn(python, ["-c", HOLDER, join(backend.seeded.data_dir, "orven.duckdb")], { stdio: ["pipe", "pipe", "inherit"] });
        holder.stdout.on("data", (d) => (held ||= String(d).includes("holding")));
        await waitFor(async () => held, 15_000, "the other program to hold the database");
      });
      try {
        await page.goto(`${base}/`);
        await page.getByText("Another program has your data open").waitFor({ timeout: 30_000 });
        await page.getByText(`The program holding the file is python`).waitFor();
        const text = await page.getByText(/process \d+/).innerText();
        expect(text.includes(`(process ${holder.pid})`), `holder named as: ${text}`);
        await page.getByRole("button", { name: "Check again" }).click();
        await page.getByText("Still open in another program. Close it, then try again.").waitFor({ timeout: 10_000 });
        await shot("recovery-held");
      } finally {
        holder.stdin.end();
        await waitFor(async () => holder.exitCode !== null, 10_000, "the other program to end");
      }
      await page.getByRole("button", { name: "Check again" }).click();
      await page.getByText("Your data is free again. Reopening ORVEN now.").waitFor({ timeout: 10_000 });
      await shot("recovery-released");
      // The page reloads by itself and the project is there.
      await page.getByRole("button", { name: /^Field survey/ }).waitFor({ timeout: 30_000 });
      expect(backend.log().includes("[boot] safe mode: registry_locked"), "no boot line said why");
      await shot("recovery-back");
    },
  },
  {
    name: "a damaged database is restored from the update's snapshot",
    slug: "recovery-restore",
    async run({ page, base, backend, shot }) {
      const snapshot = (await backend.api("/system/update-preflight", { method: "POST" })).data.backup.name;
      await backend.restart(async () => {
        // One byte of the file's header flipped, as a failing disk would.
        const fd = openSync(join(backend.seeded.data_dir, "orven.duckdb"), "r+");
        const byte = Buffer.alloc(1);
        readSync(fd, byte, 0, 1, 100);
        byte[0] ^= 0xff;
        writeSync(fd, byte, 0, 1, 100);
        closeSync(fd);
      });
      await page.goto(`${base}/`);
      await page.getByText("ORVEN can’t safely open your data").waitFor({ timeout: 30_000 });
      const restore = page.getByRole("button", { name: /^Restore snapshot from / });
      await restore.waitFor({ timeout: 15_000 });
      await shot("recovery-damaged");
      await restore.click();
      await page.getByText(/^Your data is back\./).waitFor({ timeout: 30_000 });
      await page.getByRole("button", { name: /^Field survey/ }).waitFor({ timeout: 30_000 });
      const status = await backend.api("/system/recovery-status");
      expect(status.data.safe_mode_reason === null, `still in recovery: ${status.data.safe_mode_reason}`);
      expect(status.data.newest_backup.name === snapshot, "the snapshot is gone from the backups");
      await shot("recovery-restored");
    },
  },
];
