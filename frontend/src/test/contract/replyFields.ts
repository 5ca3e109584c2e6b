import { readFileSync } from "node:fs";
import { join } from "node:path";
import ts from "typescript";
import { CLIENT_CALLERS, normalisePath, readMethod, readPaths, routeMatches, where, type Source } from "./apiCalls";

/** One request whose reply the page declares a type for, and the fields that type names. */
export interface TypedRead {
  method: string;
  path: string;
  fields: string[];
  where: string;
}

/** The fields each route's replies carried in the backend's test run ("data.<key>" for the keys of `data`). */
export type ReplyFields = Record<string, string[]>;

export function loadReplyFields(file: string): ReplyFields {
  return JSON.parse(readFileSync(file, "utf8")) as ReplyFields;
}

/**
 * The top-level fields of a reply type, or null when the type names none the check can
 * hold the backend to: unknown, any, a primitive, or a record of any key.
 */
function fieldsOf(checker: ts.TypeChecker, type: ts.Type): string[] | null {
  let t = checker.getNonNullableType(type);
  if (checker.isArrayType(t)) t = checker.getNonNullableType(checker.getTypeArguments(t as ts.TypeReference)[0]);
  if (t.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown | ts.TypeFlags.Never | ts.TypeFlags.StringLike | ts.TypeFlags.NumberLike | ts.TypeFlags.BooleanLike | ts.TypeFlags.BigIntLike | ts.TypeFlags.ESSymbolLike | ts.TypeFlags.Void | ts.TypeFlags.Null | ts.TypeFlags.Undefined)) return null;
  if (checker.getIndexInfoOfType(t, ts.IndexKind.String)) return null;
  const parts = t.isUnion() ? t.types : [t];
  if (parts.some((p) => !(p.flags & ts.TypeFlags.Object) || checker.isArrayType(p))) return null;
  const names = new Set<string>();
  for (const p of parts) for (const prop of checker.getPropertiesOfType(p)) names.add(prop.name);
  return names.size ? [...names].sort() : null;
}

/**
 * A request function's name followed by type arguments (`apiJson<`), with any blanks or
 * comments between: a file without one has no typed read.
 */
const TYPED_CALL = new RegExp(`\\b(?:${Object.keys(CLIENT_CALLERS).join("|")})(?:\\s|/\\*[\\s\\S]*?\\*/|//[^\\n]*\\n)*<`);

/**
 * Every call of the client's request functions with a reply type argument
 * (`apiJson<T>(path)`, `useApiQuery<T>(path)`, …) and a path written in the source:
 * its method, path and the fields its type names. The program is built from the
 * page's tsconfig so named types resolve, with only the files that write such a call
 * (and what they import) in it: the typed client names most replies, so these are a
 * handful, and the rest of the page is the type checker's to judge.
 */
export function scanTypedReads(root: string, keep: (file: string) => boolean): TypedRead[] {
  const configPath = join(root, "tsconfig.json");
  const config = ts.readConfigFile(configPath, ts.sys.readFile);
  const parsed = ts.parseJsonConfigFileContent(config.config, ts.sys, root);
  const rootNames = parsed.fileNames.filter((f) => keep(f) && TYPED_CALL.test(readFileSync(f, "utf8")));
  const program = ts.createProgram({ rootNames, options: { ...parsed.options, noEmit: true } });
  const checker = program.getTypeChecker();
  const reads: TypedRead[] = [];
  for (const file of program.getSourceFiles()) {
    if (file.isDeclarationFile || !keep(file.fileName)) continue;
    const src: Source = { name: file.fileName.slice(root.length + 1), file };
    const visit = (n: ts.Node) => {
      if (ts.isCallExpression(n) && ts.isIdentifier(n.expression) && n.typeArguments?.length && CLIENT_CALLERS[n.expression.text]) {
        const caller = CLIENT_CALLERS[n.expression.text];
        const arg = n.arguments[caller.path];
        const read = arg ? readPaths(src, arg) : null;
        const method = readMethod(src, n, caller);
        const fields = fieldsOf(checker, checker.getTypeFromTypeNode(n.typeArguments[0]));
        if (read?.kind === "paths" && method && fields) {
          for (const p of read.paths) reads.push({ method, path: normalisePath(p), fields, where: where(src, n) });
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(file);
  }
  return reads;
}

/** The page's own source files: what a typed read of the page can live in. */
export const pageFile = (root: string) => {
  const src = join(root, "src", "");
  return (file: string) => file.startsWith(src) && !/\.test\.tsx?$/.test(file) && !file.startsWith(join(src, "test", ""));
};

/** The recorded fields of the route a page request reaches, or null when no test saw a reply of it. */
export function recordedFor(recorded: ReplyFields, method: string, path: string): Set<string> | null {
  for (const [key, fields] of Object.entries(recorded)) {
    const [m, route] = key.split(" ");
    if (m === method && routeMatches(route, path)) return new Set(fields);
  }
  return null;
}

/**
 * The fields a typed read expects in the reply's `data` that no recorded reply of its
 * route carried there. A field the reply puts beside `data` in the envelope does not
 * count: the page's type describes `data`.
 */
export function unknownFields(read: TypedRead, recorded: ReplyFields): string[] | null {
  const seen = recordedFor(recorded, read.method, read.path);
  if (!seen) return null;
  return read.fields.filter((f) => !seen.has(`data.${f}`));
}
