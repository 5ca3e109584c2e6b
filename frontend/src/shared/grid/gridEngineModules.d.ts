declare module "@finos/perspective/dist/esm/perspective.inline.js";
declare module "@finos/perspective-viewer/dist/esm/perspective-viewer.inline.js";
