import { createContext, useContext } from "react";

/** Why the app is read-only right now: false, or "terms" until the Terms of Use are agreed. */
export type ReadOnlyMode = false | "terms";

/** The backend's reason key for the same state. */
export const READ_ONLY_REASON_KEY: Record<Exclude<ReadOnlyMode, false>, string> = { terms: "terms_required" };

/** What a paused upload, chat or analysis control says while the app is read-only. */
export const READ_ONLY_PAUSED_HINT =
  "Paused while ORVEN is read-only. See the note at the top of the window for how to continue.";

export const ReadOnlyContext = createContext<ReadOnlyMode>(false);

export const useReadOnly = () => useContext(ReadOnlyContext);
