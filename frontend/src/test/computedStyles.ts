/**
 * jsdom works an element's computed style out afresh on every call: it matches the element
 * against every rule of its style sheets, copies the result into a new declaration and
 * resolves the inherited properties through every ancestor, about a millisecond an element.
 * The testing library's queries ask for it for every candidate element and each of its
 * descendants, and a query that waits asks again after every change of the page, however
 * small. jsdom keeps the rules an element matched only until the next change anywhere in
 * the document (an attribute, a child, a text, a style sheet).
 *
 * Here each answer is kept for as long as what it is made from stays the same. While the
 * document has no style sheet of its own, only jsdom's built-in one applies, whose rules look
 * at an element's own name and attributes, its ancestors', and which element has the focus:
 * an answer holds until the element or one of its ancestors has an attribute changed, is
 * moved, or gains or loses the focus. A document with a style sheet of its own (whose rules
 * may look at siblings or texts) keeps its answers only as long as jsdom keeps its rules.
 */
type DocumentImpl = { _styleCache: object | null };
type Kept = { style: CSSStyleDeclaration; at: number; checkedAt: number };

export function keepComputedStyles(window: Window & typeof globalThis): void {
  const document = window.document;
  const implKey = Object.getOwnPropertySymbols(document).find((s) => s.description === "impl");
  if (!implKey) return;
  const doc = (document as unknown as Record<symbol, DocumentImpl>)[implKey];
  // A jsdom that no longer keeps its rules there is left to work every answer out.
  if (!doc || !("_styleCache" in doc)) return;
  const compute = window.getComputedStyle.bind(window);

  // Each change counts one on the clock; an element changed (or moved, or focused) notes when.
  let clock = 0;
  const changedAt = new WeakMap<Node, number>();
  const note = (node: Node | null) => {
    if (node) changedAt.set(node, ++clock);
  };
  const settle = (records: MutationRecord[]) => {
    for (const record of records) {
      if (record.type === "attributes") note(record.target);
      else record.addedNodes.forEach(note);
    }
  };
  const observer = new window.MutationObserver(settle);
  observer.observe(document, { subtree: true, childList: true, attributes: true });
  const focusMoved = (event: Event) => note(event.target as Node);
  document.addEventListener("focusin", focusMoved, true);
  document.addEventListener("focusout", focusMoved, true);

  // Whether the element or an ancestor changed since its answer was worked out.
  const stale = (element: Element, kept: Kept) => {
    if (kept.checkedAt === clock) return false;
    for (let node: Node | null = element; node; node = node.parentNode) {
      if ((changedAt.get(node) ?? 0) > kept.at) return true;
    }
    kept.checkedAt = clock;
    return false;
  };

  let kept = new WeakMap<Element, Kept>();
  let keptFor: object | null = null;
  let sheets = 0;
  window.getComputedStyle = (element: Element, pseudoElement?: string | null) => {
    // A detached element's changes (or one in a shadow tree) are not seen here: asked afresh.
    if (pseudoElement || !(element instanceof window.Element) || element.getRootNode() !== document) return compute(element, pseudoElement);
    settle(observer.takeRecords());
    const own = document.styleSheets.length;
    if (own !== sheets || (own > 0 && (doc._styleCache === null || doc._styleCache !== keptFor))) {
      kept = new WeakMap();
      sheets = own;
    }
    const known = kept.get(element);
    if (known && (own > 0 || !stale(element, known))) return known.style;
    const style = compute(element);
    kept.set(element, { style, at: clock, checkedAt: clock });
    keptFor = doc._styleCache;
    return style;
  };
}
