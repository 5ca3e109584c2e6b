// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { focusOpenedScreen } from "./screenFocus";

afterEach(() => document.body.replaceChildren());

/** The frame around an opened page: main > route container > the page's heading; a sidebar link beside. */
function frame() {
  document.body.innerHTML = `
    <a id="link" href="#">Settings</a>
    <main id="main" tabindex="-1"><div id="route" class="route-container" tabindex="-1"><h3 id="heading" tabindex="-1">Queue</h3></div></main>`;
  const $ = (id: string) => document.getElementById(id)!;
  return $;
}

describe("focus as a screen opens", () => {
  it.each([
    // focus before, the frame's target, focus after
    ["link", "route", "route"],
    ["link", "main", "main"],
    ["route", "main", "main"],
    ["main", "main", "main"],
    ["heading", "route", "heading"],
    ["heading", "main", "heading"],
    [null, "main", "main"],
  ])("held by %s, the frame focusing %s leaves it on %s", (before, target, after) => {
    const $ = frame();
    if (before) $(before).focus();
    focusOpenedScreen($(target));
    expect(document.activeElement).toBe($(after));
  });
});
