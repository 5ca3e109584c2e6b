/**
 * Every route of the application with its label and navigation facts. The
 * sidebar, the window title and the command palette all read this one table.
 */
export interface RouteEntry {
  path: string;
  label: string;
  inNav?: boolean;
  navGroup?: NavGroup;
  navTooltip?: string;
  keywords?: string;
  telSlug?: string;
  beta?: boolean;
  dynamic?: boolean;
}

export type NavGroup = "YOUR DATA" | "EXPLORE" | "MODEL" | "REPORT";
export const NAV_GROUP_ORDER: NavGroup[] = ["YOUR DATA", "EXPLORE", "MODEL", "REPORT"];

export const ROUTES: RouteEntry[] = [
  { path: "/", label: "Upload Dataset", inNav: false },
  { path: "/files", label: "Files", navGroup: "YOUR DATA" },
  {
    path: "/history",
    label: "History",
    navGroup: "YOUR DATA",
    navTooltip: "What has happened in this project, ever",
    keywords: "journal timeline activity log audit trail",
  },
  { path: "/files/:fileId", label: "File", inNav: false, dynamic: true },
  { path: "/sheets/:datasetName", label: "Sheets", inNav: false, dynamic: true },
  { path: "/schema", label: "Data details", inNav: false, keywords: "columns schema" },
  { path: "/health", label: "Health", inNav: false },
  { path: "/preview", label: "Preview", inNav: false },
  {
    path: "/janitor",
    label: "Clean",
    navGroup: "YOUR DATA",
    navTooltip: "Clean and repair data",
    keywords: "clean fix repair missing values janitor",
    telSlug: "janitor",
  },
  { path: "/describe", label: "Statistics", navGroup: "EXPLORE", navTooltip: "Descriptive statistics: your Table 1" },
  { path: "/chat", label: "AI Chat", navGroup: "EXPLORE", keywords: "ask a question llm chat", telSlug: "chat", beta: true },
  { path: "/factors", label: "Factor Finder", navGroup: "EXPLORE", keywords: "correlation regression drivers" },
  {
    path: "/signals",
    label: "Patterns",
    navGroup: "EXPLORE",
    navTooltip: "Patterns ORVEN found on its own",
    telSlug: "signal",
  },
  {
    path: "/charts",
    label: "Charts",
    navGroup: "REPORT",
    navTooltip: "Build publication-ready figures",
    keywords: "charts graphs figures studio",
    telSlug: "studio",
  },
  {
    path: "/saved-charts",
    label: "Saved charts",
    navGroup: "REPORT",
    navTooltip: "Reopen a chart you built before",
    keywords: "presets saved figures",
  },
  { path: "/dashboards", label: "Dashboards", navGroup: "REPORT", navTooltip: "Compose saved charts into a board" },
  {
    path: "/templates",
    label: "Question sets",
    navGroup: "REPORT",
    navTooltip: "Save a set of questions and re-run it on new data",
    keywords: "templates saved questions repeat compare runs",
    telSlug: "templates",
  },
  {
    path: "/sandbox",
    label: "Predict",
    navGroup: "MODEL",
    navTooltip: "Build a model to predict or forecast",
    keywords: "deep analysis automl machine learning forecast train a model",
  },
  {
    path: "/experiments",
    label: "Experiments",
    navGroup: "MODEL",
    navTooltip: "Pick the next run from your results, or plan all runs up front",
  },
  { path: "/settings", label: "Settings", inNav: false },
];

export const DATA_HEALTH_LINK = { path: "/schema?view=health", label: "Data health" } as const;
export const DATA_PROFILE_LINK = { path: "/schema?view=profile" } as const;

function segmentsMatch(pattern: string, path: string): boolean {
  const a = pattern.split("/");
  const b = path.split("/");
  if (a.length !== b.length) return false;
  return a.every((seg, i) => (seg.startsWith(":") ? b[i] !== "" : seg === b[i]));
}

function findEntry(path: string): RouteEntry | undefined {
  return (
    ROUTES.find((r) => !r.dynamic && r.path === path) ?? ROUTES.find((r) => r.dynamic && segmentsMatch(r.path, path))
  );
}

export function routeTitle(path: string): string | undefined {
  return findEntry(path)?.label;
}

export function isBetaRoute(path: string): boolean {
  return findEntry(path)?.beta === true;
}

/** The slug used for the link id and the usage tag of a navigation entry. */
export function navSlug(entry: RouteEntry): string {
  return entry.telSlug ?? entry.label.toLowerCase().replace(/ /g, "-");
}

export interface NavSection {
  group: NavGroup | null;
  entries: RouteEntry[];
}

/** The navigation entries grouped in display order; question sets only while that feature is on. */
export function navSections({ questionSets }: { questionSets: boolean }): NavSection[] {
  const visible = ROUTES.filter((r) => r.inNav !== false && (questionSets || r.path !== "/templates"));
  const sections: NavSection[] = NAV_GROUP_ORDER.map((group) => ({
    group,
    entries: visible.filter((r) => r.navGroup === group),
  }));
  const rest = visible.filter((r) => !r.navGroup);
  if (rest.length > 0) sections.push({ group: null, entries: rest });
  return sections.filter((s) => s.entries.length > 0);
}
