import { api, DATASETS_CACHE_TTL_MS } from "../../shared/api";
import { formatP } from "../../shared/stats/format/apaFormat";
import { relativeTime } from "../../shared/format/dates";
import { ROUTES } from "../../shared/platform/routeTable";
import type { PaletteEntry, PaletteKind } from "./paletteMatch";
import { SETTINGS_TABS } from "../../pages/SettingsPage/settingsTabs";

export interface PaletteItem extends PaletteEntry {
  kind: PaletteKind;
  active?: boolean;
  run: () => void;
}

export interface PaletteActions {
  navigate: (path: string, state?: unknown) => void;
  setTheme: (t: "light" | "dark" | "system") => void;
  setDensity: (d: "comfortable" | "compact") => void;
  openShortcuts: () => void;
  switchProject: () => void;
  setActiveDataset: (name: string) => void;
  /** Opens a saved chart on the Charts page, as Saved charts does. */
  openSavedChart: (id: string) => void;
}

/** "route_" and the path without its leading "/", "/" as "_" ("route_root" for "/"). */
export function routeItemId(path: string): string {
  return path === "/" ? "route_root" : `route_${path.slice(1).replace(/\//g, "_")}`;
}

/** "settings_" and the tab id in lower case, other runs of characters as "_". */
export function settingsItemId(tabId: string): string {
  return `settings_${tabId.toLowerCase().replace(/[^a-z0-9]+/g, "_")}`;
}

export function staticItems(a: PaletteActions, questionSets: boolean, hasProject: boolean): PaletteItem[] {
  const goTo: PaletteItem[] = ROUTES.filter((r) => !r.dynamic && !r.redirect && (questionSets || r.path !== "/templates")).map((r) => ({
    id: routeItemId(r.path),
    kind: "Go to",
    label: r.label,
    keywords: r.keywords,
    run: () => a.navigate(r.path),
  }));
  const spacing = "spacing rows tables dense layout";
  const doItems: PaletteItem[] = [
    { id: "theme_light", kind: "Do", label: "Switch to Light Theme", keywords: "appearance color scheme dark mode", run: () => a.setTheme("light") },
    { id: "theme_dark", kind: "Do", label: "Switch to Dark Theme", keywords: "appearance color scheme light mode", run: () => a.setTheme("dark") },
    { id: "theme_system", kind: "Do", label: "Match System Theme", keywords: "appearance color scheme auto", run: () => a.setTheme("system") },
    { id: "open_shortcuts", kind: "Do", label: "Show Keyboard Shortcuts", keywords: "help hotkeys cheatsheet reference", run: a.openShortcuts },
    { id: "density_comfortable", kind: "Do", label: "Comfortable Density", keywords: spacing, run: () => a.setDensity("comfortable") },
    { id: "density_compact", kind: "Do", label: "Compact Density", keywords: spacing, run: () => a.setDensity("compact") },
    { id: "open_segments", kind: "Do", label: "Segments (in Factor Finder)", keywords: "clusters groups segments", run: () => a.navigate("/factors", { tab: "segments" }) },
    ...SETTINGS_TABS.filter((t) => !t.conditional).map<PaletteItem>((t) => ({
      id: settingsItemId(t.id),
      kind: "Do",
      label: `Open Settings → ${t.label}`,
      keywords: "settings preferences configure options",
      run: () => a.navigate("/settings", { tab: t.id }),
    })),
  ];
  const project: PaletteItem[] = hasProject
    ? [{ id: "switch_project", kind: "Project", label: "Switch Project", keywords: "close leave change open another project", run: a.switchProject }]
    : [];
  return [...goTo, ...doItems, ...project];
}

interface DatasetRow {
  id?: string | number;
  display_name?: string;
}
interface NamedRow {
  id?: string | number | null;
  name?: string | null;
}
interface StatsRun {
  id?: string | number;
  test_name?: string;
  test_type?: string;
  test?: string;
  p_value?: number | null;
  ran_at?: string;
}

/** What the palette lists beyond its pages and commands. */
export interface PaletteRows {
  datasets: DatasetRow[];
  charts: NamedRow[];
  sets: NamedRow[];
  runs: StatsRun[];
}

const none = <T,>(): T[] => [];

/** Reads the rows the palette lists when it opens; any failure gives an empty list. */
export async function fetchPaletteRows(project: string, activeDataset: string | null, questionSets: boolean): Promise<PaletteRows> {
  const datasetsP: Promise<DatasetRow[]> = api.cached("/projects/{project_id}/datasets", {
    params: { path: { project_id: project } },
    ttlMs: DATASETS_CACHE_TTL_MS,
  })
    .then((list) => (Array.isArray(list) ? list : []))
    .catch(none<DatasetRow>);
  const chartsP: Promise<NamedRow[]> = api.cached("/saved-charts", { params: { query: { project_id: project } }, ttlMs: 30_000 })
    .then((list) => (Array.isArray(list) ? list : []))
    .catch(none<NamedRow>);
  const setsP = questionSets ? api.get("/templates", { params: { query: { project_id: project } } }).catch(none<NamedRow>) : Promise.resolve([]);
  const datasets = await datasetsP;
  const active = datasets.find((d) => d.display_name === activeDataset);
  const runsP = active?.id
    ? api
        .get("/stats/log", { params: { query: { dataset_id: String(active.id) } } })
        .then((r) => r.runs.slice(0, 5))
        .catch(none<StatsRun>)
    : Promise.resolve([]);
  const [charts, sets, runs] = await Promise.all([chartsP, setsP, runsP]);
  return { datasets, charts, sets, runs };
}

/** The palette's items for the rows it read. */
export function fetchedItems(a: PaletteActions, rows: PaletteRows, activeDataset: string | null): PaletteItem[] {
  const { datasets, charts, sets, runs } = rows;
  const items: PaletteItem[] = [];
  for (const c of charts) {
    if (c.id == null || !c.name) continue;
    items.push({ id: `chart_${c.id}`, kind: "Result", label: c.name, keywords: "saved chart figure", run: () => a.openSavedChart(String(c.id)) });
  }
  for (const s of sets) {
    if (s.id == null || !s.name) continue;
    items.push({ id: `template_${s.id}`, kind: "Result", label: s.name, keywords: "question set saved questions", run: () => a.navigate("/templates") });
  }
  for (const r of runs) {
    const name = r.test_name || (r.test_type || r.test || "").replace(/_/g, " ");
    if (r.id == null || !name) continue;
    const p = formatP(r.p_value);
    const label = `${name}${p ? `, p ${p}` : ""}${r.ran_at ? ` (${relativeTime(r.ran_at)})` : ""}`;
    items.push({ id: `stats_${r.id}`, kind: "Result", label, keywords: "statistics test result analysis log", run: () => a.navigate("/describe", { tab: "analysis-log" }) });
  }
  for (const d of datasets) {
    if (!d.display_name) continue;
    const name = d.display_name;
    items.push({ id: `dataset_${d.id ?? name}`, kind: "Dataset", label: name, active: name === activeDataset, run: () => a.setActiveDataset(name) });
  }
  return items;
}
