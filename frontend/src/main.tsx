import "@fontsource-variable/inter";
import "@fontsource-variable/jetbrains-mono";
import "./app/styles.css";
import "./shared/components/components.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { App } from "./app/App";
import { DisplayProviders, PageServices } from "./app/AppProviders";
import { askHealthEarly } from "./app/backend/healthMonitor";
import { suppressBrowserContextMenu } from "./app/contextMenu";
import { watchMotion } from "./shared/display/motion";
import { installDragRegions } from "./shared/shell/dragRegion";

askHealthEarly();
suppressBrowserContextMenu();
installDragRegions();
watchMotion();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <DisplayProviders>
      <BrowserRouter>
        <PageServices>
          <App />
        </PageServices>
      </BrowserRouter>
    </DisplayProviders>
  </StrictMode>,
);
