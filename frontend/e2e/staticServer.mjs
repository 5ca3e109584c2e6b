import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".csv": "text/csv",
  ".woff2": "font/woff2",
  ".png": "image/png",
};

/**
 * Serves the built page the way the shell's asset protocol does: files from
 * dist, every unknown path answered with index.html, and the app's CSP header
 * on every reply, so a policy violation shows up here too. The bundle's files
 * under /assets/ are named by their content, so the browser may keep them for a
 * page that loads the app again (a scenario's reload need not fetch and read
 * megabytes of script once more); everything else is fetched afresh each time.
 */
export function startStaticServer({ root, port, csp }) {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    let file = normalize(join(root, decodeURIComponent(url.pathname)));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    const hashed = url.pathname.startsWith("/assets/") && file !== join(root, "index.html");
    res.writeHead(200, {
      "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": csp,
      "Cache-Control": hashed ? "public, max-age=31536000, immutable" : "no-store",
    });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}
