import { createContext, useContext, type ReactNode } from "react";
import { displayLabel } from "../format/columnNames";
import { useColumnHeadersVersion } from "./columnHeadersChanged";
import { useColumnHeaders, type HeaderMap } from "./useColumnHeaders";

const HeadersContext = createContext<HeaderMap>({});

/**
 * Gives a subtree the display names of one dataset's columns. It reloads when the
 * dataset's version changes and whenever a column is renamed anywhere in the app.
 */
export function ColumnHeaderProvider({
  dataset,
  version = 0,
  projectId,
  children,
}: {
  dataset: string | null | undefined;
  version?: unknown;
  projectId?: string | null;
  children: ReactNode;
}) {
  const renames = useColumnHeadersVersion();
  const { headers } = useColumnHeaders(dataset, `${String(version)}:${renames}`, { projectId });
  return <HeadersContext.Provider value={headers}>{children}</HeadersContext.Provider>;
}

/** The provided display names: stored column name to display name. */
export function useProvidedColumnHeaders(): HeaderMap {
  return useContext(HeadersContext);
}

/** A column's display name under the nearest provider. */
export function useProvidedColumnLabel(): (name: string) => string {
  const headers = useContext(HeadersContext);
  return (name) => displayLabel(name, headers);
}
