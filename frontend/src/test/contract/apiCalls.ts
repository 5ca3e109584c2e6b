import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";

/** One backend request the page's source makes, as the backend's route table writes it. */
export interface ApiCall {
  method: string;
  path: string;
  where: string;
}

/** A call site whose path or method the scan cannot read from the source. */
export interface Unreadable {
  where: string;
  why: string;
}

export interface Caller {
  /** Index of the path argument. */
  path: number;
  /** Index of the options argument that may carry `method`, if any. */
  options?: number;
  /** The method when the options do not name one. */
  method?: string;
}

/**
 * The client's request functions. A function that hands one of its own
 * parameters to one of these as the path is found by the scan and treated the
 * same way, so small local helpers need no entry here.
 */
export const CLIENT_CALLERS: Record<string, Caller> = {
  apiFetch: { path: 0, options: 1, method: "GET" },
  apiJson: { path: 0, options: 1, method: "GET" },
  cachedApiJson: { path: 0, options: 1, method: "GET" },
  retryUntil: { path: 0, options: 1, method: "GET" },
  apiMutate: { path: 0, options: 1 },
  saveSetting: { path: 0, options: 2, method: "POST" },
  useApiQuery: { path: 0, method: "GET" },
  useApiMutation: { path: 0, options: 1 },
};

export interface Source {
  name: string;
  file: ts.SourceFile;
}

export function where(src: Source, node: ts.Node): string {
  const { line } = src.file.getLineAndCharacterOfPosition(node.getStart(src.file));
  return `${src.name}:${line + 1}`;
}

/** Query strings go; every segment built from a value becomes `{param}`. */
export function normalisePath(raw: string): string {
  const bare = raw.split("?")[0];
  return bare
    .split("/")
    .map((seg) => (seg.includes("\u0000") ? "{param}" : seg))
    .join("/");
}

function templateText(node: ts.TemplateExpression, skipHead: (e: ts.Expression) => boolean): string | null {
  let text = node.head.text;
  node.templateSpans.forEach((span, i) => {
    if (!(i === 0 && text === "" && skipHead(span.expression))) text += "\u0000";
    text += span.literal.text;
  });
  return text;
}

function enclosingFunction(node: ts.Node): ts.SignatureDeclaration | null {
  for (let n = node.parent; n; n = n.parent) {
    if (ts.isFunctionDeclaration(n) || ts.isArrowFunction(n) || ts.isFunctionExpression(n) || ts.isMethodDeclaration(n)) return n;
  }
  return null;
}

function functionName(fn: ts.SignatureDeclaration): string | null {
  if (fn.name && ts.isIdentifier(fn.name)) return fn.name.text;
  const parent = fn.parent;
  if (parent && ts.isVariableDeclaration(parent) && ts.isIdentifier(parent.name)) return parent.name.text;
  return null;
}

function constInitializers(src: Source, name: string): ts.Expression[] {
  const found: ts.Expression[] = [];
  const visit = (n: ts.Node) => {
    if (ts.isVariableDeclaration(n) && ts.isIdentifier(n.name) && n.name.text === name && n.initializer) {
      found.push(n.initializer);
    }
    ts.forEachChild(n, visit);
  };
  visit(src.file);
  return found;
}

export type PathRead = { kind: "paths"; paths: string[] } | { kind: "param"; fn: ts.SignatureDeclaration; index: number } | { kind: "unreadable" };

export function readPaths(src: Source, expr: ts.Expression, depth = 0): PathRead {
  if (depth > 4) return { kind: "unreadable" };
  if (ts.isParenthesizedExpression(expr) || ts.isAsExpression(expr)) return readPaths(src, expr.expression, depth + 1);
  if (ts.isStringLiteral(expr) || ts.isNoSubstitutionTemplateLiteral(expr)) return { kind: "paths", paths: [expr.text] };
  if (ts.isTemplateExpression(expr)) {
    const text = templateText(expr, () => false);
    return text === null ? { kind: "unreadable" } : { kind: "paths", paths: [text] };
  }
  if (expr.kind === ts.SyntaxKind.NullKeyword) return { kind: "paths", paths: [] };
  if (ts.isConditionalExpression(expr)) {
    const a = readPaths(src, expr.whenTrue, depth + 1);
    const b = readPaths(src, expr.whenFalse, depth + 1);
    if (a.kind !== "paths" || b.kind !== "paths") return { kind: "unreadable" };
    return { kind: "paths", paths: [...a.paths, ...b.paths] };
  }
  if (ts.isIdentifier(expr)) {
    // A parameter of this function or of one it is nested in (a callback
    // inside a hook sees the hook's parameters).
    for (let fn = enclosingFunction(expr); fn; fn = enclosingFunction(fn)) {
      const index = fn.parameters.findIndex((p) => ts.isIdentifier(p.name) && p.name.text === expr.text);
      if (index >= 0) return { kind: "param", fn, index };
    }
    const inits = constInitializers(src, expr.text);
    if (inits.length !== 1) return { kind: "unreadable" };
    return readPaths(src, inits[0], depth + 1);
  }
  return { kind: "unreadable" };
}

export function readMethod(src: Source, call: ts.CallExpression, caller: Caller): string | null {
  const arg = caller.options === undefined ? undefined : call.arguments[caller.options];
  let options: ts.Expression | undefined = arg;
  if (options && ts.isIdentifier(options)) {
    const inits = constInitializers(src, options.text);
    options = inits.length === 1 ? inits[0] : undefined;
    if (!options) return caller.method ?? null;
  }
  if (options && ts.isObjectLiteralExpression(options)) {
    for (const prop of options.properties) {
      if (ts.isPropertyAssignment(prop) && ts.isIdentifier(prop.name) && prop.name.text === "method") {
        return ts.isStringLiteral(prop.initializer) ? prop.initializer.text.toUpperCase() : null;
      }
    }
  }
  return caller.method ?? null;
}

function isApiBase(e: ts.Expression): boolean {
  return ts.isIdentifier(e) && e.text === "API_BASE";
}

/**
 * Every backend request in the given sources: calls of the client's request
 * functions (and of local helpers that pass a path through to them) with a
 * literal or template path, and plain `fetch` of a template starting at
 * `API_BASE`. A call whose path or method is not written in the source is
 * reported as unreadable rather than skipped.
 */
export function scanApiCalls(sources: { name: string; text: string }[]): { calls: ApiCall[]; unreadable: Unreadable[] } {
  const callers = new Map<string, Caller>(Object.entries(CLIENT_CALLERS));
  // Parsing is most of the scan's work, and most files make no request. A file can only
  // hold a call the scan looks at if its text names the function called, so a file is
  // parsed once it names `fetch` or a request function; a helper found later names more,
  // so each round looks again.
  const parsed = new Map<string, Source>();
  const mentioned = () =>
    sources
      .filter((s) => parsed.has(s.name) || s.text.includes("fetch") || [...callers.keys()].some((name) => s.text.includes(name)))
      .map((s) => {
        let src = parsed.get(s.name);
        if (!src) {
          const kind = s.name.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
          src = { name: s.name, file: ts.createSourceFile(s.name, s.text, ts.ScriptTarget.Latest, true, kind) };
          parsed.set(s.name, src);
        }
        return src;
      });

  // Helpers are found first, until no new one turns up, so the order of the
  // files does not matter.
  for (let changed = true; changed; ) {
    changed = false;
    for (const src of mentioned()) {
      const visit = (n: ts.Node) => {
        if (ts.isCallExpression(n) && ts.isIdentifier(n.expression) && callers.has(n.expression.text)) {
          const caller = callers.get(n.expression.text)!;
          const arg = n.arguments[caller.path];
          const read = arg ? readPaths(src, arg) : null;
          if (read?.kind === "param") {
            const name = functionName(read.fn);
            if (name && !callers.has(name)) {
              const method = readMethod(src, n, caller);
              if (method) {
                callers.set(name, { path: read.index, method });
                changed = true;
              }
            }
          }
        }
        ts.forEachChild(n, visit);
      };
      visit(src.file);
    }
  }

  const calls: ApiCall[] = [];
  const unreadable: Unreadable[] = [];
  for (const src of mentioned()) {
    const visit = (n: ts.Node) => {
      if (ts.isCallExpression(n) && ts.isIdentifier(n.expression)) {
        const name = n.expression.text;
        const at = where(src, n);
        if (name === "fetch") {
          const arg = n.arguments[0];
          if (arg && ts.isTemplateExpression(arg) && arg.head.text === "" && isApiBase(arg.templateSpans[0].expression)) {
            const text = templateText(arg, isApiBase);
            const method = readMethod(src, n, { path: 0, options: 1, method: "GET" });
            if (text !== null && method) calls.push({ method, path: normalisePath(text), where: at });
            else unreadable.push({ where: at, why: "fetch of the backend with a method that is not written out" });
          }
        } else if (callers.has(name)) {
          const caller = callers.get(name)!;
          const arg = n.arguments[caller.path];
          const read = arg ? readPaths(src, arg) : ({ kind: "unreadable" } as const);
          if (read.kind === "param") {
            const fn = functionName(read.fn);
            // The request functions themselves, and helpers found above, pass
            // their caller's path on; their callers are the ones checked.
            if (!fn || !callers.has(fn)) {
              unreadable.push({ where: at, why: `${name} gets its path from a parameter of a function the scan cannot name` });
            }
          } else if (read.kind === "unreadable") {
            unreadable.push({ where: at, why: `${name} gets a path that is not written in the source` });
          } else {
            const method = readMethod(src, n, caller);
            if (!method) unreadable.push({ where: at, why: `${name} gets a method that is not written in the source` });
            else for (const p of read.paths) calls.push({ method, path: normalisePath(p), where: at });
          }
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(src.file);
  }
  return { calls, unreadable };
}

/** Every .ts/.tsx file under `dir` that `keep` takes, with its text, named from `base`. */
export function sourceFiles(dir: string, keep: (path: string) => boolean, base: string): { name: string; text: string }[] {
  const out: { name: string; text: string }[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full, keep, base));
    else if (/\.tsx?$/.test(entry.name) && keep(full)) out.push({ name: relative(base, full), text: readFileSync(full, "utf8") });
  }
  return out;
}

/**
 * The page's own source files under `src`, tests and the test kit aside. The typed door
 * (shared/api/api.ts) sends whatever route its typed callers name; the type checker holds
 * those to the generated schema.
 */
export function pageSources(src: string): { name: string; text: string }[] {
  const typedDoor = join("shared", "api", "api.ts");
  return sourceFiles(src, (p) => !/\.test\.tsx?$/.test(p) && !relative(src, p).startsWith("test/") && relative(src, p) !== typedDoor, src);
}

/** The routes a fake backend serves: every `.on("METHOD", "/path", …)` call. */
export function scanFakeRoutes(sources: { name: string; text: string }[]): ApiCall[] {
  const routes: ApiCall[] = [];
  for (const s of sources) {
    const src: Source = { name: s.name, file: ts.createSourceFile(s.name, s.text, ts.ScriptTarget.Latest, true) };
    const visit = (n: ts.Node) => {
      if (
        ts.isCallExpression(n) &&
        ts.isPropertyAccessExpression(n.expression) &&
        n.expression.name.text === "on" &&
        n.arguments.length >= 2 &&
        ts.isStringLiteral(n.arguments[0])
      ) {
        const read = readPaths(src, n.arguments[1]);
        if (read.kind === "paths") {
          for (const p of read.paths) routes.push({ method: n.arguments[0].text.toUpperCase(), path: normalisePath(p), where: where(src, n) });
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(src.file);
  }
  return routes;
}

/**
 * Whether a backend route answers a page path: literal segments must be equal,
 * a backend parameter takes any one segment and a `{name:path}` parameter the
 * rest. A value the page fills in only matches a backend parameter.
 */
export function routeMatches(backendPath: string, pagePath: string): boolean {
  const want = backendPath.split("/");
  const have = pagePath.split("/");
  for (let i = 0; i < want.length; i += 1) {
    const w = want[i];
    if (/^\{[^}]+:path\}$/.test(w)) return i < have.length;
    if (i >= have.length) return false;
    if (/^\{[^}]+\}$/.test(w)) {
      if (have[i] === "") return false;
      continue;
    }
    if (w !== have[i]) return false;
  }
  return want.length === have.length;
}
