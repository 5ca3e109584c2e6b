// Prints the scan of the page's source files as JSON, for `scanSourcesApart`; run from the
// page's folder.
import { join } from "node:path";
import { pageSources, scanApiCalls } from "./apiCalls";
import { pageFile, scanTypedReads } from "./replyFields";
import type { SourceScan } from "./sourceScan";

const root = process.cwd();
const scan: SourceScan = { pages: scanApiCalls(pageSources(join(root, "src"))), reads: scanTypedReads(root, pageFile(root)) };
process.stdout.write(JSON.stringify(scan));
