import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";

export interface BackendRoute {
  method: string;
  path: string;
}

/**
 * The backend's own route table, read from the backend's source through the
 * interpreter named by ORVEN_BACKEND_PYTHON, else the install tree's, else
 * python3. Running from the source folder means the table is the checked-out
 * code's, never a stale installed copy's.
 */
export function loadBackendRoutes(repo: string): BackendRoute[] {
  const candidates = [
    process.env.ORVEN_BACKEND_PYTHON,
    join(repo, "build", "backend", "_internal", "bin", "python"),
    "python3",
  ].filter((p): p is string => !!p && (p === "python3" || existsSync(p)));
  const failures: string[] = [];
  for (const python of candidates) {
    try {
      const out = execFileSync(python, ["-m", "orven_backend.route_table"], {
        cwd: join(repo, "backend"),
        encoding: "utf8",
        stdio: ["ignore", "pipe", "pipe"],
        timeout: 60_000,
      });
      const table = JSON.parse(out) as BackendRoute[];
      if (Array.isArray(table) && table.length > 0) return table;
      failures.push(`${python}: empty route table`);
    } catch (e) {
      const err = e as { stderr?: string; message?: string };
      failures.push(`${python}: ${(err.stderr || err.message || String(e)).trim().split("\n").pop()}`);
    }
  }
  throw new Error(
    "Could not read the backend's route table. Build the backend's environment " +
      "(bash scripts/setup-backend.sh build) or set ORVEN_BACKEND_PYTHON to a Python with its " +
      `dependencies. Tried: ${failures.join("; ")}`,
  );
}
