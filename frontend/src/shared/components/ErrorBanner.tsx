import { createContext, useContext, useEffect, useRef } from "react";
import { replaceQuotedNames } from "../format/columnNames";
import { Banner } from "./Banner";

export interface ErrorTextContextValue {
  /** The page's own wording for error texts. */
  text?: (message: string) => string;
  /** Stored name to display name, used when the page has no text function. */
  names?: Record<string, string>;
  scrollIntoView?: boolean;
}

export const ErrorTextContext = createContext<ErrorTextContextValue | null>(null);

/** A failure of a user action, worded by the page when it knows better. */
export function ErrorBanner({ error, onDismiss, action }: { error: string; onDismiss?: () => void; action?: React.ReactNode }) {
  const ctx = useContext(ErrorTextContext);
  const ref = useRef<HTMLDivElement>(null);
  const text = ctx?.text ? ctx.text(error) : ctx?.names ? replaceQuotedNames(error, ctx.names) : error;
  useEffect(() => {
    if (ctx?.scrollIntoView) ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [ctx?.scrollIntoView, error]);
  return (
    <div ref={ref}>
      <Banner variant="danger" onDismiss={onDismiss} action={action}>
        {text}
      </Banner>
    </div>
  );
}

export function IndexingBanner({ children = "ORVEN is still indexing this dataset…" }: { children?: React.ReactNode }) {
  return <Banner variant="info">{children}</Banner>;
}
