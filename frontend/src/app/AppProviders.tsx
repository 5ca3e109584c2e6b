import type { ReactNode } from "react";
import { DensityProvider } from "../shared/display/density";
import { ThemeProvider } from "../shared/display/theme";
import { ZoomProvider } from "../shared/display/zoom";

/** The display providers, outermost first; the router and the app sit inside. */
export function DisplayProviders({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider>
      <DensityProvider>
        <ZoomProvider>{children}</ZoomProvider>
      </DensityProvider>
    </ThemeProvider>
  );
}
