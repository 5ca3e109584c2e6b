import * as React from "react";

// React's development build records where each element was made: every element it creates
// takes a stack trace (an Error of ten frames) and a console task, so that a warning can name
// the component that made it. In a window of its own (the VM worker pool) each trace costs
// several times what it costs on Node's own global, and in the component tests it came to some
// twelfth of their processor time. React stops recording once it has made ten thousand traces
// within a second; here its count reads as always past that, so each element shares one trace
// and a warning names no owner. Everything else the development build checks and warns about
// is unchanged. `ORVEN_OWNER_STACKS=1 npx vitest run ...` keeps the traces, for a warning whose
// maker is wanted.

type Internals = { recentlyCreatedOwnerStacks?: number };

export function skipOwnerStacks() {
  if (process.env.ORVEN_OWNER_STACKS) return;
  const internals = (React as unknown as Record<string, Internals | undefined>).__CLIENT_INTERNALS_DO_NOT_USE_OR_WARN_USERS_THEY_CANNOT_UPGRADE;
  if (!internals || !("recentlyCreatedOwnerStacks" in internals)) return;
  Object.defineProperty(internals, "recentlyCreatedOwnerStacks", { configurable: true, get: () => Number.POSITIVE_INFINITY, set: () => {} });
}
