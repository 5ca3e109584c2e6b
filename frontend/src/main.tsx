import "@fontsource-variable/inter";
import "@fontsource-variable/jetbrains-mono";
import "./app/styles.css";
import "./shared/components/components.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { App } from "./app/App";
import { DisplayProviders, PageServices } from "./app/AppProviders";
import { askHealthEarly, earlyHealthRead } from "./app/backend/healthMonitor";
import { suppressBrowserContextMenu } from "./app/contextMenu";
import { watchMotion } from "./shared/display/motion";
import { installDragRegions } from "./shared/shell/dragRegion";

askHealthEarly();
suppressBrowserContextMenu();
installDragRegions();
watchMotion();

// A returning start finds the backend answering before these scripts run: the first
// render waits a moment for that answer and opens on the screen it decides, instead of
// drawing the splash only to replace it. A backend still starting shows the splash as soon
// as the wait is over.
const FIRST_ANSWER_WAIT_MS = 150;

void earlyHealthRead(FIRST_ANSWER_WAIT_MS).then(() =>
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
  ),
);
