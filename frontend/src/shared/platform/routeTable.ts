import {
  Activity,
  BookMarked,
  BrushCleaning,
  ChartLine,
  ClipboardList,
  Columns3,
  FileText,
  Files,
  FlaskConical,
  HeartPulse,
  History,
  LayoutDashboard,
  Rocket,
  Settings,
  Sheet,
  Sigma,
  Sparkles,
  Table,
  TrendingUp,
  Upload,
  Cpu,
  Zap,
} from "lucide-react";
import type { ComponentType } from "react";
import { ChatIcon } from "../components/ChatIcon";

/**
 * The pages the router can show, by the name their load is timed under. The
 * application maps each name to its lazily loaded module; the type makes a
 * route with a page that has no loader fail to compile.
 */
export type PageName =
  | "upload"
  | "files"
  | "project_history"
  | "file_detail"
  | "columns"
  | "describe"
  | "janitor"
  | "preview"
  | "chat"
  | "factors"
  | "signals"
  | "charts"
  | "saved_charts"
  | "dashboards"
  | "templates"
  | "sandbox"
  | "experiments"
  | "sheets"
  | "settings"
  | "projects"
  | "first_run"
  | "setup"
  | "welcome";

export type NavGroup = "YOUR DATA" | "EXPLORE" | "MODEL" | "REPORT";
export const NAV_GROUP_ORDER: NavGroup[] = ["YOUR DATA", "EXPLORE", "MODEL", "REPORT"];

export type RouteIcon = ComponentType<{ size?: number; "aria-hidden"?: boolean }>;

/**
 * Every route of the application in one place: what the router shows, what the
 * sidebar, the window title and the command palette read, the screen name
 * usage events carry, and whether the page needs an active dataset.
 */
export interface RouteEntry {
  path: string;
  label: string;
  /** Screen name of usage events on this route. */
  screen: string;
  icon: RouteIcon;
  /** The page shown; absent for a route that only redirects. */
  page?: PageName;
  /** Where the route sends the user instead, replacing the history entry. */
  redirect?: string;
  /** The page follows the active dataset to its file's page on this tab when the dataset has a file. */
  fileTab?: "columns" | "preview";
  /** The page waits for the project switch and needs an active dataset. */
  guarded?: boolean;
  inNav?: boolean;
  navGroup?: NavGroup;
  navTooltip?: string;
  keywords?: string;
  telSlug?: string;
  beta?: boolean;
  dynamic?: boolean;
}

/** The routes inside the main layout, in navigation order. */
export const ROUTES: RouteEntry[] = [
  { path: "/", label: "Upload Dataset", screen: "upload", icon: Upload, page: "upload", inNav: false },
  { path: "/files", label: "Files", screen: "files", icon: Files, page: "files", navGroup: "YOUR DATA" },
  {
    path: "/history",
    label: "History",
    screen: "project_history",
    icon: History,
    page: "project_history",
    navGroup: "YOUR DATA",
    navTooltip: "What has happened in this project, ever",
    keywords: "journal timeline activity log audit trail",
  },
  { path: "/files/:fileId", label: "File", screen: "files", icon: FileText, page: "file_detail", inNav: false, dynamic: true },
  {
    path: "/sheets/:datasetName",
    label: "Sheets",
    screen: "sheets",
    icon: Sheet,
    page: "sheets",
    guarded: true,
    inNav: false,
    dynamic: true,
  },
  {
    path: "/schema",
    label: "Data details",
    screen: "columns",
    icon: Columns3,
    page: "columns",
    fileTab: "columns",
    guarded: true,
    inNav: false,
    keywords: "columns schema",
  },
  { path: "/health", label: "Health", screen: "health", icon: HeartPulse, redirect: "/files", inNav: false },
  {
    path: "/preview",
    label: "Preview",
    screen: "preview",
    icon: Table,
    page: "preview",
    fileTab: "preview",
    guarded: true,
    inNav: false,
  },
  {
    path: "/janitor",
    label: "Clean",
    screen: "janitor",
    icon: BrushCleaning,
    page: "janitor",
    guarded: true,
    navGroup: "YOUR DATA",
    navTooltip: "Clean and repair data",
    keywords: "clean fix repair missing values janitor",
    telSlug: "janitor",
  },
  {
    path: "/describe",
    label: "Statistics",
    screen: "describe",
    icon: Sigma,
    page: "describe",
    guarded: true,
    navGroup: "EXPLORE",
    navTooltip: "Descriptive statistics: your Table 1",
  },
  {
    path: "/chat",
    label: "AI Chat",
    screen: "chat",
    icon: ChatIcon,
    page: "chat",
    navGroup: "EXPLORE",
    keywords: "ask a question llm chat",
    telSlug: "chat",
    beta: true,
  },
  {
    path: "/factors",
    label: "Factor Finder",
    screen: "factors",
    icon: Zap,
    page: "factors",
    guarded: true,
    navGroup: "EXPLORE",
    keywords: "correlation regression drivers",
  },
  {
    path: "/signals",
    label: "Patterns",
    screen: "signals",
    icon: Activity,
    page: "signals",
    guarded: true,
    navGroup: "EXPLORE",
    navTooltip: "Patterns ORVEN found on its own",
    telSlug: "signal",
  },
  {
    path: "/charts",
    label: "Charts",
    screen: "charts",
    icon: ChartLine,
    page: "charts",
    guarded: true,
    navGroup: "REPORT",
    navTooltip: "Build publication-ready figures",
    keywords: "charts graphs figures studio",
    telSlug: "studio",
  },
  {
    path: "/saved-charts",
    label: "Saved charts",
    screen: "saved_charts",
    icon: BookMarked,
    page: "saved_charts",
    navGroup: "REPORT",
    navTooltip: "Reopen a chart you built before",
    keywords: "presets saved figures",
  },
  {
    path: "/dashboards",
    label: "Dashboards",
    screen: "dashboards",
    icon: LayoutDashboard,
    page: "dashboards",
    guarded: true,
    navGroup: "REPORT",
    navTooltip: "Compose saved charts into a board",
  },
  {
    path: "/templates",
    label: "Question sets",
    screen: "templates",
    icon: ClipboardList,
    page: "templates",
    guarded: true,
    navGroup: "REPORT",
    navTooltip: "Save a set of questions and re-run it on new data",
    keywords: "templates saved questions repeat compare runs",
    telSlug: "templates",
  },
  {
    path: "/sandbox",
    label: "Predict",
    screen: "sandbox",
    icon: TrendingUp,
    page: "sandbox",
    guarded: true,
    navGroup: "MODEL",
    navTooltip: "Build a model to predict or forecast",
    keywords: "deep analysis automl machine learning forecast train a model",
  },
  {
    path: "/experiments",
    label: "Experiments",
    screen: "experiments",
    icon: FlaskConical,
    page: "experiments",
    guarded: true,
    navGroup: "MODEL",
    navTooltip: "Pick the next run from your results, or plan all runs up front",
  },
  { path: "/settings", label: "Settings", screen: "settings", icon: Settings, page: "settings", inNav: false },
];

/**
 * The full-window screens of a first launch, shown outside the main layout
 * and without a project. They are not navigation targets and have no title.
 */
export const SETUP_ROUTES: RouteEntry[] = [
  { path: "/first-run", label: "Get started", screen: "first_run", icon: Rocket, page: "first_run", inNav: false },
  { path: "/setup/hardware", label: "Set up", screen: "setup", icon: Cpu, page: "setup", inNav: false },
  { path: "/welcome", label: "Welcome", screen: "welcome", icon: Sparkles, page: "welcome", inNav: false },
];

export const DATA_HEALTH_LINK = { path: "/schema?view=health", label: "Data health" } as const;
export const DATA_PROFILE_LINK = { path: "/schema?view=profile" } as const;

function segmentsMatch(pattern: string, path: string): boolean {
  const a = pattern.split("/");
  const b = path.split("/");
  if (a.length !== b.length) return false;
  return a.every((seg, i) => (seg.startsWith(":") ? b[i] !== "" : seg === b[i]));
}

function findIn(table: RouteEntry[], path: string): RouteEntry | undefined {
  return table.find((r) => !r.dynamic && r.path === path) ?? table.find((r) => r.dynamic && segmentsMatch(r.path, path));
}

/** The main-layout entry of a path: an exact entry first, else the first dynamic one that matches. */
export function findRoute(path: string): RouteEntry | undefined {
  return findIn(ROUTES, path);
}

export function routeTitle(path: string): string | undefined {
  return findRoute(path)?.label;
}

export function isBetaRoute(path: string): boolean {
  return findRoute(path)?.beta === true;
}

/**
 * The screen name usage events carry for a path (query and fragment dropped).
 * The set-up screens and a file's pages keep their name below their own paths.
 */
export function screenForPath(path: string): string {
  const bare = path.split(/[?#]/)[0] || "/";
  const entry = findIn(ROUTES, bare) ?? findIn(SETUP_ROUTES, bare);
  if (entry) return entry.screen;
  if (bare.startsWith("/setup")) return "setup";
  if (bare.startsWith("/files/")) return "files";
  return "unknown";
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

export const SETTINGS_ROUTE = ROUTES.find((r) => r.path === "/settings")!;
