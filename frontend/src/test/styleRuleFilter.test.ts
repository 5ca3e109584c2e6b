import { createRequire } from "node:module";
import { JSDOM } from "jsdom";
import { describe, expect, it } from "vitest";
import { subjectNames } from "../../tools/testStyleRuleFilter.mjs";

// The test workers' document library passes over a style rule whose selectors all name other
// elements (tools/testStyleRuleFilter.mjs): that must never skip a rule that matches.
describe("the style rules a test worker passes over", () => {
  it.each<[string, string[] | null]>([
    ["html", ["html"]],
    ["table > tr", ["tr"]],
    ["select[disabled]>option", ["option"]],
    ["td ~ th", ["th"]],
    ['input[type="button"]:disabled, input[type="submit"]:disabled,\nbutton:disabled', ["button", "input"]],
    ["dialog:not([open])", ["dialog"]],
    ['a[title="x, y"] B', ["b"]],
    ["a:not(b, c)", ["a"]],
    ["p::before", ["p"]],
    // Any element's: no name, a name for only some of the list, a namespace, a universal selector.
    [":root", null],
    ["[hidden]", null],
    [".x", null],
    ["a, :focus", null],
    ["svg|a", null],
    ["*|div", null],
    ["div *", null],
    // Not plain enough to read: an escape, an empty selector, brackets that do not pair up.
    ["a\\:b", null],
    ["div,", null],
    ["a[title=x", null],
  ])("%j names %j", (selector, names) => {
    const found = subjectNames(selector);
    expect(found && [...found].sort()).toEqual(names);
  });

  it("passes over no rule of the built-in sheet that matches the element", () => {
    const builtIn = createRequire(import.meta.url)("jsdom/lib/jsdom/browser/default-stylesheet.js") as string;
    const inputs = ["hidden", "search", "password", "image", "file", "radio", "checkbox", "button", "submit", "reset", "range", "color", "text"];
    const { window } = new JSDOM(
      `<!doctype html><html><body><div hidden><p>a</p></div><dialog></dialog><dialog open></dialog>` +
        inputs.map((t) => `<input type="${t}" list="l"><input type="${t}" disabled><input type="${t}" readonly>`).join("") +
        `<button disabled>b</button><fieldset disabled><legend><button>c</button></legend><button>d</button></fieldset>` +
        `<select disabled><optgroup disabled><option>e</option></optgroup><option>f</option></select>` +
        `<ruby>g<rp>(</rp><rt>h</rt></ruby><textarea dir="auto"></textarea><embed><iframe></iframe><object></object>` +
        `<svg><a><title>i</title></a><foreignObject><span>j</span></foreignObject></svg></body></html>`,
    );
    const document = window.document;
    const table = document.body.appendChild(document.createElement("table"));
    table.appendChild(document.createElement("tr")).appendChild(document.createElement("td"));
    (document.querySelector('input[type="checkbox"]') as HTMLInputElement).focus();
    const sheet = document.head.appendChild(Object.assign(document.createElement("style"), { textContent: builtIn })).sheet!;
    const selectors = Array.from(sheet.cssRules, (rule) => (rule as CSSStyleRule).selectorText).filter(Boolean);
    const elements = Array.from(document.querySelectorAll("*"));
    // As jsdom's style rules match: a selector the engine cannot read matches nothing (the sheet
    // opens with its namespace, which the style parser hands on as part of the first selector).
    const matches = (element: Element, selector: string) => {
      try {
        return element.matches(selector);
      } catch {
        return false;
      }
    };
    let passedOver = 0;
    const wronglyPassedOver: string[] = [];
    for (const selector of selectors) {
      const names = subjectNames(selector);
      for (const element of elements) {
        if (!names || names.has(element.localName.toLowerCase())) continue;
        passedOver += 1;
        if (matches(element, selector)) wronglyPassedOver.push(`${element.outerHTML.slice(0, 40)} by ${selector}`);
      }
    }
    expect(wronglyPassedOver).toEqual([]);
    // Most pairs are passed over, or the filter does nothing for its cost.
    expect(passedOver).toBeGreaterThan((selectors.length * elements.length) / 2);
  });
});
