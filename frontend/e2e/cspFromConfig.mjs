import { readFileSync } from "node:fs";

/** The content security policy the shell sends, read from its build-time configuration. */
export function cspFromConfig(configPath) {
  const text = readFileSync(configPath, "utf8");
  const m = text.match(/content_security_policy\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/);
  if (!m) throw new Error(`no content_security_policy in ${configPath}`);
  return [...m[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((x) => x[1]).join("");
}
