import { createContext, useContext, type ComponentType, type ReactNode } from "react";
import type { PageProps } from "./pageProps";

/** What a page gets when another page shows it inside one of its tabs. */
export interface EmbeddedPageProps extends Partial<PageProps> {
  embedded: true;
  datasetName: string | null;
  datasetId: string | null;
  /** Opens another page from inside the host page. */
  onNavigate: (path: string, state?: unknown) => void;
}

export interface EmbeddedPages {
  /** The Data details page, shown in the file page's Data details tab. */
  dataDetails: ComponentType<EmbeddedPageProps> | null;
}

const EmbeddedPagesContext = createContext<EmbeddedPages>({ dataDetails: null });

/**
 * Pages never import one another; the application hands a page the others it
 * embeds through this provider.
 */
export function EmbeddedPagesProvider({ pages, children }: { pages: EmbeddedPages; children: ReactNode }) {
  return <EmbeddedPagesContext.Provider value={pages}>{children}</EmbeddedPagesContext.Provider>;
}

export const useEmbeddedPages = () => useContext(EmbeddedPagesContext);
