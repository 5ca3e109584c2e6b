import { describe, expect, it } from "vitest";
import { RageDetector, uiActionFor } from "./clickRules";
import { screenFor } from "./useUsageTracking";

describe("rage clicks", () => {
  it.each([
    ["three quick clicks on one spot", [[0, 0, 0], [300, 5, 5], [600, 10, 0]], [false, false, true]],
    ["a pause longer than 800 ms starts over", [[0, 0, 0], [300, 0, 0], [1200, 0, 0], [1500, 0, 0]], [false, false, false, false]],
    ["a click 41 px away starts over", [[0, 0, 0], [100, 41, 0], [200, 41, 0]], [false, false, false]],
    ["the series resets after a rage click", [[0, 0, 0], [100, 0, 0], [200, 0, 0], [300, 0, 0]], [false, false, true, false]],
  ])("%s", (_n, clicks, rage) => {
    const d = new RageDetector();
    expect(clicks.map(([t, x, y]) => d.add({ t, x, y }) !== null)).toEqual(rage);
  });
});

describe("ui actions", () => {
  const el = (html: string) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    return host.firstElementChild as HTMLElement;
  };
  it.each([
    ['<a href="/x" data-tel="a">x</a>', "click"],
    ['<button data-tel="a" data-tel-action="export">x</button>', "export"],
    ['<input type="checkbox" checked data-tel="a">', "toggle_on"],
    ['<button role="switch" aria-checked="false" data-tel="a"></button>', "toggle_off"],
    ['<button type="submit" data-tel="a">x</button>', "submit"],
    ['<div role="menuitem" data-tel="a">x</div>', "select"],
    ['<button type="button" data-tel="a">x</button>', "click"],
  ])("%s reports %s", (html, action) => {
    expect(uiActionFor(el(html))).toBe(action);
  });

  it.each([
    ["/files", true, "files"],
    ["/files", false, "projects"],
    ["/setup/hardware", false, "setup"],
    ["/welcome", false, "welcome"],
  ])("screen of %s with a project %s is %s", (path, hasProject, screen) => {
    expect(screenFor(path, hasProject)).toBe(screen);
  });
});
