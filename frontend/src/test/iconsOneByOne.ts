import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";

// The icon library's entry for Node is one CommonJS file that builds all of its ~1,700
// icons on load: half a second for every test file that shows a toast or a button with an
// icon. In the unit tests the page's icon imports take each named icon from its own ES
// module instead, as the page's build keeps only those. The icons are the library's own;
// only where they are read from changes.

const LIBRARY = "lucide-react";
const IMPORT = /import\s*(type\s+)?\{([^}]*)\}\s*from\s*["']lucide-react["'];?/g;
// `export { default as Name, default as NameIcon, … } from './icons/file.mjs';`
const EXPORT = /export \{([^}]*)\} from '\.\/icons\/([\w-]+)\.mjs';/g;

function readIconFiles(): Map<string, string> {
  const entry = createRequire(import.meta.url).resolve(`${LIBRARY}/package.json`);
  const text = readFileSync(join(dirname(entry), "dist", "esm", "lucide-react.mjs"), "utf8");
  const files = new Map<string, string>();
  for (const [, names, file] of text.matchAll(EXPORT)) {
    for (const name of names.split(",")) {
      const m = /default as (\w+)/.exec(name);
      if (m) files.set(m[1], file);
    }
  }
  return files;
}

/** Rewrites `import { A, B } from "lucide-react"` into one import per icon module, line for line. */
export function rewriteIconImports(code: string, files: Map<string, string>): string | null {
  let changed = false;
  const out = code.replace(IMPORT, (whole: string, typeOnly: string | undefined, list: string) => {
    if (typeOnly) return whole;
    const keep: string[] = [];
    const single: string[] = [];
    for (const raw of list.split(",")) {
      const spec = raw.trim();
      if (!spec) continue;
      const m = /^(type\s+)?(\w+)(?:\s+as\s+(\w+))?$/.exec(spec);
      const file = m && !m[1] ? files.get(m[2]) : undefined;
      if (m && file) single.push(`import ${m[3] ?? m[2]} from "${LIBRARY}/dist/esm/icons/${file}.mjs";`);
      else keep.push(spec);
    }
    if (single.length === 0) return whole;
    changed = true;
    // Types alone (`type LucideIcon`) go in a type import, which loads nothing.
    const types = keep.every((s) => s.startsWith("type "));
    const rest = !keep.length
      ? ""
      : types
        ? `import type { ${keep.map((s) => s.slice(5).trim()).join(", ")} } from "${LIBRARY}";`
        : `import { ${keep.join(", ")} } from "${LIBRARY}";`;
    // The same number of lines, so that positions in the file stay where they were.
    return [rest, ...single].join(" ") + "\n".repeat(whole.split("\n").length - 1);
  });
  return changed ? out : null;
}

export function iconsOneByOne(): Plugin {
  let files: Map<string, string> | undefined;
  return {
    name: "orven-icons-one-by-one",
    enforce: "pre",
    transform(code, id) {
      if (id.includes("/node_modules/") || !/\.[jt]sx?$/.test(id.split("?")[0]) || !code.includes(LIBRARY)) return null;
      files ??= readIconFiles();
      const out = rewriteIconImports(code, files);
      return out === null ? null : { code: out, map: null };
    },
  };
}
