import { appendFileSync } from "node:fs";
import { afterEach, beforeEach, expect } from "vitest";
let t0 = 0n;
let c0 = { user: 0, system: 0 };
beforeEach(() => {
  t0 = process.hrtime.bigint();
  c0 = process.cpuUsage();
});
afterEach(() => {
  const wall = Number(process.hrtime.bigint() - t0) / 1e6;
  const c = process.cpuUsage(c0);
  const cpu = (c.user + c.system) / 1e3;
  const st = expect.getState();
  appendFileSync("/tmp/vt11-idle.txt", `${Math.round(wall - cpu)}\t${Math.round(wall)}\t${Math.round(cpu)}\t${st.testPath?.replace(/.*frontend\//, "")}\t${st.currentTestName}\n`);
});
