// Prints the page's typed reads as JSON, for `scanTypedReadsApart`; run from the page's folder.
import { pageFile, scanTypedReads } from "./replyFields";

const root = process.cwd();
process.stdout.write(JSON.stringify(scanTypedReads(root, pageFile(root))));
