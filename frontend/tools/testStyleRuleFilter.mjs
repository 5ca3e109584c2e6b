// Loaded into each unit-test worker before Vitest (an --import of the worker's flags).
//
// jsdom works out an element's computed style by testing the element against every rule of
// its style sheets, one selector match each: some 120 rules of its built-in sheet for every
// element, and again for each ancestor after any change of the document. The testing
// library's queries ask for the computed style of every element they look at (is it hidden?):
// this matching was a third of the processor time of a computed style in a table of 300 rows,
// and some twentieth of the component tests'.
//
// Most of those rules name the elements they are for (`input[type="checkbox"]`, `table > tr`):
// such a rule cannot match an element of another name, and is passed over here without asking
// the selector engine. Every other rule, and every element a rule names, is matched as before.
import { createRequire } from "node:module";

const selectors = createRequire(import.meta.url)("jsdom/lib/jsdom/living/helpers/selectors.js");

/**
 * The element names a selector list can match, lower-cased: the type selector that leads the
 * last compound of each of its selectors. Null when one of them can match an element of any
 * name (`:focus`, `[hidden]`, `*`, a namespace prefix) or the text is not plain enough to read
 * here (an escape, an empty selector).
 */
export function subjectNames(selectorText) {
  const selectorsOfList = selectorText.includes("\\") ? null : topLevelSplit(selectorText);
  if (!selectorsOfList) return null;
  const names = new Set();
  for (const complex of selectorsOfList) {
    const name = /^([a-zA-Z][\w-]*)(?=$|[.#[:])/.exec(lastCompound(complex))?.[1];
    if (!name) return null;
    names.add(name.toLowerCase());
  }
  return names.size ? names : null;
}

/**
 * Calls `visit(c, i)` for each character of `text` outside brackets, parentheses and quotes;
 * false when these do not pair up.
 */
function eachTopLevel(text, visit) {
  let depth = 0;
  let quote = "";
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "[" || c === "(") depth += 1;
    else if (c === "]" || c === ")") depth -= 1;
    else if (depth === 0) visit(c, i);
  }
  return depth === 0 && !quote;
}

/** Each selector of a list: split at the commas outside brackets, parentheses and quotes; null when these do not pair up. */
function topLevelSplit(text) {
  const parts = [];
  let start = 0;
  const paired = eachTopLevel(text, (c, i) => {
    if (c === ",") {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
  });
  parts.push(text.slice(start).trim());
  return paired ? parts : null;
}

/** The last compound of a selector: what follows its last combinator outside brackets, parentheses and quotes. */
function lastCompound(selector) {
  let start = 0;
  eachTopLevel(selector, (c, i) => {
    if (/[\s>+~]/.test(c)) start = i + 1;
  });
  return selector.slice(start);
}

/** The matcher jsdom's style rules call, made to pass over a rule that names other elements. */
function passingOver(matches) {
  const known = new Map();
  const filtered = (element, selector) => {
    if (typeof selector === "string") {
      let names = known.get(selector);
      if (names === undefined) known.set(selector, (names = subjectNames(selector)));
      const name = element._localName;
      if (names && typeof name === "string" && !names.has(name) && !names.has(name.toLowerCase())) return false;
    }
    return matches(element, selector);
  };
  filtered.passesOver = true;
  return filtered;
}

// jsdom's style rules take the matcher when they are loaded, after this. A test that reads
// subjectNames loads this again: the matcher is made once.
if (!selectors.matchesDontThrow.passesOver) selectors.matchesDontThrow = passingOver(selectors.matchesDontThrow);
