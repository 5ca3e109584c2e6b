import { describe, expect, it } from "vitest";
import { isValidUsageName } from "../usage";
import { findRoute, navSections, ROUTES, routeTitle, screenForPath, SETUP_ROUTES, type RouteEntry } from "./routeTable";

/** A concrete address of an entry: parameters get a value. */
const concrete = (r: RouteEntry) => r.path.replace(/:[^/]+/g, "x1");

describe("every route", () => {
  it.each([...ROUTES, ...SETUP_ROUTES].map((r) => [r.path, r] as const))("%s has a title, an icon, a screen name and a target", (_p, r) => {
    expect(r.label.trim()).not.toBe("");
    expect(r.icon).toBeTruthy();
    expect(isValidUsageName(r.screen) && r.screen !== "unknown").toBe(true);
    expect(screenForPath(concrete(r))).toBe(r.screen);
    // A route shows a page or sends the user on, never both and never neither.
    expect(Boolean(r.page) !== Boolean(r.redirect)).toBe(true);
  });

  it("paths are unique, and a dynamic path never hides a fixed one", () => {
    const paths = [...ROUTES, ...SETUP_ROUTES].map((r) => r.path);
    expect(new Set(paths).size).toBe(paths.length);
    for (const r of ROUTES.filter((e) => !e.dynamic)) expect(findRoute(r.path)).toBe(r);
  });
});

describe("looking a path up", () => {
  it.each([
    ["/files", "Files"],
    ["/files/abc", "File"],
    ["/files/", undefined],
    ["/sheets/survey%202024", "Sheets"],
    ["/welcome", undefined],
    ["/nowhere", undefined],
  ])("%s is titled %s", (path, title) => {
    expect(routeTitle(path)).toBe(title);
  });

  it.each([
    ["/setup/anything", "setup"],
    ["/files/a/b", "files"],
    ["/schema?view=health", "columns"],
    ["/nowhere", "unknown"],
  ])("%s counts as screen %s", (path, screen) => {
    expect(screenForPath(path)).toBe(screen);
  });
});

describe("navigation", () => {
  it("groups the entries in the fixed group order and leaves question sets out when off", () => {
    const on = navSections({ questionSets: true });
    expect(on.map((s) => s.group)).toEqual(["YOUR DATA", "EXPLORE", "MODEL", "REPORT"]);
    expect(on.flatMap((s) => s.entries).every((e) => e.inNav !== false)).toBe(true);
    const off = navSections({ questionSets: false }).flatMap((s) => s.entries.map((e) => e.path));
    expect(off).not.toContain("/templates");
    expect(off).toContain("/dashboards");
  });
});
