/**
 * jsdom works an element's computed style out afresh on every call: it copies the
 * element's cascaded declaration (which it keeps until the document changes) into a new
 * declaration and resolves the inherited properties through every ancestor. The testing
 * library's queries ask for it for every candidate element and each of its ancestors,
 * hundreds of times between two changes of a page. Here the answer is kept exactly as
 * long as jsdom keeps its own cascade: jsdom drops that on any change to the attached
 * document (an attribute, a child, a text, a style sheet), and the kept answers go with it.
 */
type DocumentImpl = { _styleCache: object | null };

export function keepComputedStyles(window: Window & typeof globalThis): void {
  const implKey = Object.getOwnPropertySymbols(window.document).find((s) => s.description === "impl");
  if (!implKey) return;
  const doc = (window.document as unknown as Record<symbol, DocumentImpl>)[implKey];
  // A jsdom that no longer keeps its cascade there is left to work every answer out.
  if (!doc || !("_styleCache" in doc)) return;
  const compute = window.getComputedStyle.bind(window);
  let kept = new WeakMap<Element, CSSStyleDeclaration>();
  let keptFor: object | null = null;
  window.getComputedStyle = (element: Element, pseudoElement?: string | null) => {
    // A detached element's changes do not reach the document's cascade: asked afresh.
    if (pseudoElement || !(element instanceof window.Element) || !element.isConnected) return compute(element, pseudoElement);
    if (doc._styleCache === null || doc._styleCache !== keptFor) kept = new WeakMap();
    let style = kept.get(element);
    if (!style) {
      style = compute(element);
      kept.set(element, style);
      keptFor = doc._styleCache;
    }
    return style;
  };
}
