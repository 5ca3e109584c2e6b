// Loaded into each unit-test worker before Vitest (an --import of the worker's flags).
//
// A worker runs each test file in a window of its own, and builds the file's modules afresh
// there: the libraries it loads from node_modules (React's renderer, the router, the query
// and testing libraries, some 3 MB) are parsed and compiled again for every file, about a
// tenth of a second of processor time a file. V8's compiled code does not belong to a window,
// so a worker keeps what it compiled for a library module, by its path and exact text, and
// hands it to the next file's copy of the same module. V8 checks what it is given and compiles
// afresh whatever it cannot use; the modules behave as before. A module that loads others as
// it runs (`import(...)`) is left out: its compiled code would name the window of the file
// that compiled it first as the place to load them from.
import vm from "node:vm";

const DYNAMIC_IMPORT = /\bimport\s*\(/;

/** What a worker compiled, by path: the text it compiled and V8's record of the code. */
const compiled = new Map();

/** The compiled code to start from for this text at this path, if it was compiled before. */
function knownCode(path, code, options) {
  if (typeof path !== "string" || options.cachedData !== undefined || DYNAMIC_IMPORT.test(code)) return { keep: false };
  const known = compiled.get(path);
  return { keep: known === undefined, cachedData: known !== undefined && known.code === code ? known.data : undefined };
}

function withCode(options, cachedData) {
  return cachedData === undefined ? options : { ...options, cachedData };
}

// An ES module (the pre-built libraries) by its address; a CommonJS one (React itself) by its file.
const PlainModule = vm.SourceTextModule;
if (PlainModule) {
  vm.SourceTextModule = class SourceTextModule extends PlainModule {
    constructor(code, options = {}) {
      const { keep, cachedData } = knownCode(options.identifier, code, options);
      super(code, withCode(options, cachedData));
      if (keep) compiled.set(options.identifier, { code, data: this.createCachedData() });
    }
  };
}

const PlainScript = vm.Script;
vm.Script = class Script extends PlainScript {
  constructor(code, options) {
    const plain = typeof options !== "object" || options === null;
    const { keep, cachedData } = plain ? { keep: false } : knownCode(options.filename, code, options);
    super(code, plain ? options : withCode(options, cachedData));
    if (keep) compiled.set(options.filename, { code, data: this.createCachedData() });
  }
};
