import { JSDOM } from "jsdom";
import { describe, expect, it } from "vitest";
import { keepComputedStyles } from "./computedStyles";

// A kept answer must always be the one jsdom works out afresh: each change below leaves the
// watched paragraph's answer either kept (nothing it depends on changed) or worked out anew.
function page() {
  const dom = new JSDOM(`<body><main id="m"><section id="s"><p id="p">text</p><input id="i"></section><aside id="a"></aside></main></body>`);
  const window = dom.window;
  const fresh = window.getComputedStyle.bind(window);
  keepComputedStyles(window);
  const $ = (id: string) => window.document.getElementById(id)!;
  const described = (style: CSSStyleDeclaration) => Array.from(style, (name) => `${name}:${style.getPropertyValue(name)}`).join(";");
  return { window, $, fresh, described };
}

describe("kept computed styles", () => {
  it.each<[string, boolean, (w: Window, $: (id: string) => HTMLElement) => void]>([
    ["a sibling's attribute changes", true, (_w, $) => $("a").setAttribute("title", "x")],
    ["a text changes", true, (_w, $) => ($("p").firstChild!.textContent = "other")],
    ["an element is added elsewhere", true, (w, $) => $("a").append(w.document.createElement("div"))],
    ["an ancestor hides its content", false, (_w, $) => $("s").setAttribute("style", "visibility: hidden")],
    ["the element is hidden", false, (_w, $) => ($("p").hidden = true)],
    ["its own inline style changes", false, (_w, $) => ($("p").style.color = "red")],
    ["it moves under a hidden ancestor", false, (_w, $) => ($("a").setAttribute("style", "visibility: hidden"), $("a").append($("p")))],
    ["a style sheet of the page's own applies", false, (w, $) => ($("a").before(Object.assign(w.document.createElement("style"), { textContent: "section > p { display: none }" })))],
  ])("when %s, keeps its answer: %s", (_what, keeps, change) => {
    const { window, $, fresh, described } = page();
    const before = window.getComputedStyle($("p"));
    expect(window.getComputedStyle($("p"))).toBe(before);
    change(window, $);
    const after = window.getComputedStyle($("p"));
    expect(after === before).toBe(keeps);
    expect(described(after)).toBe(described(fresh($("p"))));
  });

  it("follows the page's own style sheet through a change of a sibling", () => {
    const { window, $ } = page();
    window.document.head.append(Object.assign(window.document.createElement("style"), { textContent: "h2 + p { display: none }" }));
    expect(window.getComputedStyle($("p")).display).toBe("block");
    $("p").before(window.document.createElement("h2"));
    expect(window.getComputedStyle($("p")).display).toBe("none");
  });

  it("works an element's answer out again once the focus moves to it or away", () => {
    const { window, $, fresh, described } = page();
    const unfocused = described(window.getComputedStyle($("i")));
    $("i").focus();
    // jsdom matches the rules again only after the next change of the page.
    $("a").setAttribute("title", "x");
    const focused = described(window.getComputedStyle($("i")));
    expect(focused).toBe(described(fresh($("i"))));
    expect(focused).not.toBe(unfocused);
    $("i").blur();
    $("a").setAttribute("title", "y");
    expect(described(window.getComputedStyle($("i")))).toBe(unfocused);
  });
});
