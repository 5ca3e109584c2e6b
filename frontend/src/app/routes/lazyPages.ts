import { lazy, type ComponentType } from "react";
import { sendTiming, screenForPath } from "../../shared/usage";
import type { PageProps } from "./pageProps";

type PageModule = { default: ComponentType<Partial<PageProps>> };

/**
 * Loads a page module on first use and reports how long it took. A failed load
 * is re-thrown so the error boundary can offer a reload.
 */
export function lazyPage(name: string, load: () => Promise<unknown>) {
  return lazy(async () => {
    const started = performance.now();
    try {
      const mod = (await load()) as PageModule;
      sendTiming(`page_load.${name}`, performance.now() - started, true, screenForPath(location.pathname));
      return mod;
    } catch (e) {
      sendTiming(`page_load.${name}`, performance.now() - started, false, screenForPath(location.pathname));
      throw e;
    }
  });
}

export const loadSettingsPage = () => import("../../pages/SettingsPage");

export const Pages = {
  upload: lazyPage("upload", () => import("../../pages/UploadPage")),
  files: lazyPage("files", () => import("../../pages/FilesPage")),
  projectHistory: lazyPage("project_history", () => import("../../pages/ProjectHistoryPage")),
  fileDetail: lazyPage("file_detail", () => import("../../pages/FileDetailPage")),
  columns: lazyPage("columns", () => import("../../pages/ColumnsPage")),
  describe: lazyPage("describe", () => import("../../pages/DescribePage")),
  janitor: lazyPage("janitor", () => import("../../pages/JanitorPage")),
  preview: lazyPage("preview", () => import("../../pages/PreviewPage")),
  chat: lazyPage("chat", () => import("../../pages/ChatPage")),
  factors: lazyPage("factors", () => import("../../pages/FactorsPage")),
  signals: lazyPage("signals", () => import("../../pages/SignalsPage")),
  charts: lazyPage("charts", () => import("../../pages/ChartsPage")),
  savedCharts: lazyPage("saved_charts", () => import("../../pages/SavedChartsPage")),
  dashboards: lazyPage("dashboards", () => import("../../pages/DashboardsPage")),
  templates: lazyPage("templates", () => import("../../pages/TemplatesPage")),
  sandbox: lazyPage("sandbox", () => import("../../pages/SandboxPage")),
  experiments: lazyPage("experiments", () => import("../../pages/ExperimentsPage")),
  sheets: lazyPage("sheets", () => import("../../pages/SheetsPage")),
  settings: lazyPage("settings", loadSettingsPage),
  projects: lazyPage("projects", () => import("../../pages/ProjectsPage")),
  firstRun: lazyPage("first_run", () => import("../../pages/FirstRunPage")),
  setup: lazyPage("setup", () => import("../../pages/SetupPage")),
  welcome: lazyPage("welcome", () => import("../../pages/WelcomePage")),
};
