import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import ts from "typescript";

export interface BackendRoute {
  method: string;
  path: string;
}

/**
 * What the backend's source prints for `args`, run through the interpreter named by
 * ORVEN_BACKEND_PYTHON, else the install tree's, else python3. Running from the source
 * folder means the answer is the checked-out code's, never a stale installed copy's.
 * `what` names the answer in the error when no interpreter gives one. The interpreter runs
 * beside the test, which waits without holding up its worker (see `scanTypedReadsApart`).
 */
export async function runBackendPython<T>(repo: string, args: string[], what: string, accept: (answer: T) => boolean): Promise<T> {
  const candidates = [
    process.env.ORVEN_BACKEND_PYTHON,
    join(repo, "build", "backend", "_internal", "bin", "python"),
    "python3",
  ].filter((p): p is string => !!p && (p === "python3" || existsSync(p)));
  const failures: string[] = [];
  for (const python of candidates) {
    try {
      const { stdout: out } = await promisify(execFile)(python, args, {
        cwd: join(repo, "backend"),
        encoding: "utf8",
        timeout: 60_000,
      });
      const answer = JSON.parse(out) as T;
      if (accept(answer)) return answer;
      failures.push(`${python}: empty ${what}`);
    } catch (e) {
      const err = e as { stderr?: string; message?: string };
      failures.push(`${python}: ${(err.stderr || err.message || String(e)).trim().split("\n").pop()}`);
    }
  }
  throw new Error(
    `Could not read the backend's ${what}. Build the backend's environment ` +
      "(bash scripts/setup-backend.sh build) or set ORVEN_BACKEND_PYTHON to a Python with its " +
      `dependencies. Tried: ${failures.join("; ")}`,
  );
}

const METHODS = new Set(["get", "put", "post", "delete", "patch"]);

/**
 * Every route the page's generated client knows: each path of the schema's `paths` with
 * each method it does not mark `never`. The client is checked against the backend's
 * routes by scripts/check.sh, so this is the backend's route table as the page sees it,
 * read without starting Python.
 */
export function loadClientRoutes(schemaFile: string): BackendRoute[] {
  const file = ts.createSourceFile(schemaFile, readFileSync(schemaFile, "utf8"), ts.ScriptTarget.Latest);
  const paths = file.statements.find((s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "paths");
  if (!paths) throw new Error(`${schemaFile} declares no paths: regenerate it with node tools/gen-client.mjs`);
  const routes: BackendRoute[] = [];
  for (const member of paths.members) {
    if (!ts.isPropertySignature(member) || !member.name || !ts.isStringLiteral(member.name) || !member.type || !ts.isTypeLiteralNode(member.type)) continue;
    for (const op of member.type.members) {
      if (!ts.isPropertySignature(op) || !op.name || !ts.isIdentifier(op.name) || !METHODS.has(op.name.text)) continue;
      if (!op.type || op.type.kind === ts.SyntaxKind.NeverKeyword) continue;
      routes.push({ method: op.name.text.toUpperCase(), path: member.name.text });
    }
  }
  return routes;
}
