// What the processor spent on a page run, by whom: this runner (node), its browser's
// processes by their kind, and the backends it started. Read from /proc (Linux); with
// ORVEN_E2E_CPU=1 each scenario and each file says what it took.
import { readdirSync, readFileSync } from "node:fs";

export const cpuTrace = process.env.ORVEN_E2E_CPU === "1";
const TICKS = 100;

function kindOf(comm, cmd) {
  if (/chrom/i.test(comm) || /chrom/.test(cmd.slice(0, 200))) {
    const type = /--type=(\S+)/.exec(cmd)?.[1] ?? "browser";
    const sub = /--utility-sub-type=\S*?([A-Za-z]+)\b(?:\s|$)/.exec(cmd)?.[1];
    return `chromium ${type === "gpu-process" ? "gpu" : type}${sub ? ` ${sub}` : ""}`;
  }
  if (/orven-backend|python/.test(cmd.slice(0, 300))) return "backend";
  return comm === "node" || comm === "MainThread" ? "node" : comm;
}

// Every process seen under this one, with what it had spent when last seen: one that
// has ended since still counts.
const seen = {};

/**
 * {key: {kind, ticks}} for this process and every process under it (key: pid and
 * start), those that ended since an earlier snapshot with what they had spent then.
 */
export function cpuSnapshot() {
  const parent = new Map();
  const stat = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    let s;
    try {
      s = readFileSync(`/proc/${d}/stat`, "utf-8");
    } catch {
      continue;
    }
    const close = s.lastIndexOf(")");
    const f = s.slice(close + 2).split(" ");
    parent.set(Number(d), Number(f[1]));
    stat.set(Number(d), { comm: s.slice(s.indexOf("(") + 1, close), ticks: Number(f[11]) + Number(f[12]), start: f[19] });
  }
  const ours = (pid) => {
    for (let p = pid, i = 0; p && i < 64; p = parent.get(p), i++) if (p === process.pid) return true;
    return false;
  };
  for (const [pid, { comm, ticks, start }] of stat) {
    if (!ours(pid)) continue;
    const key = `${pid}:${start}`;
    // A process is named once, while it runs: one that is ending has no command line.
    let kind = seen[key]?.kind;
    if (!kind) {
      let cmd = "";
      try {
        cmd = readFileSync(`/proc/${pid}/cmdline`, "utf-8").replaceAll("\0", " ");
      } catch {
        // Gone meanwhile.
      }
      if (!cmd && pid !== process.pid) continue;
      kind = pid === process.pid ? "node" : kindOf(comm, cmd);
    }
    seen[key] = { kind, ticks };
  }
  return structuredClone(seen);
}

/** Seconds of processor per kind between two snapshots (a process new in `after` counts whole). */
export function cpuSpent(before, after) {
  const spent = {};
  for (const [key, { kind, ticks }] of Object.entries(after)) {
    spent[kind] = (spent[kind] ?? 0) + (ticks - (before[key]?.ticks ?? 0)) / TICKS;
  }
  return spent;
}

/** One line: the total, then each kind, most first. */
export function cpuLine(spent) {
  const kinds = Object.entries(spent).filter(([, s]) => s >= 0.05).sort((a, b) => b[1] - a[1]);
  const total = kinds.reduce((sum, [, s]) => sum + s, 0);
  return `cpu ${total.toFixed(1)} s: ${kinds.map(([k, s]) => `${k} ${s.toFixed(1)}`).join(", ")}`;
}
