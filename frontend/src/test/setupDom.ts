import "@testing-library/jest-dom/vitest";
import { configure, getConfig, prettyDOM } from "@testing-library/dom";
import { afterEach } from "vitest";
import { ReadableStream as NodeReadableStream } from "node:stream/web";
import { keepComputedStyles } from "./computedStyles";
import { skipOwnerStacks } from "./ownerStacks";

// A wait for what the page shows ends as soon as it shows; the deadline only decides
// when a test that never gets there fails. A page loaded on first use can take seconds
// to come in on a busy machine, far beyond the library's one-second default.
configure({ asyncUtilTimeout: 15_000, getElementError: elementError });

// A query that finds nothing (or too much) throws an error whose message prints the whole
// document. A wait for what the page shows runs its query again after every change to the
// page until it is met, so that print was made, and thrown away, many times a test over large
// pages: some fortieth of the component tests' processor time. Here the message is the
// library's own, written out when first read: when the test fails, or the wait gives up.
function elementError(message: string | null, container: Node): Error {
  const error = new Error();
  // The trace starts where the library asked for the error, as its own does.
  Error.captureStackTrace(error, elementError);
  error.name = "TestingLibraryElementError";
  let text: string | undefined;
  Object.defineProperty(error, "message", {
    configurable: true,
    enumerable: false,
    get: () => (text ??= [message, `Ignored nodes: comments, ${getConfig().defaultIgnore}\n${prettyDOM(container as Element)}`].filter(Boolean).join("\n\n")),
    set: (value: string) => {
      text = value;
    },
  });
  return error;
}

// What a test with a document needs: the matchers for elements and the browser state a test
// leaves behind cleared. Each test's render is taken down by the rendering library itself, in
// a clean-up step it adds to every file that imports it (and which runs before this one), so a
// file that renders nothing loads neither that library nor React's renderer.
afterEach(() => {
  localStorage.clear();
  delete (window as unknown as Record<string, unknown>).__ORVEN__;
});

// jsdom has no matchMedia; the theme provider asks it for the colour scheme.
if (!window.matchMedia) {
  Object.defineProperty(window, "matchMedia", {
    writable: true,
    value: (query: string) => ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }),
  });
}
keepComputedStyles(window);
skipOwnerStacks();
if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = () => {};
// A browser has the streams API, jsdom's window not; a test run in a window of its own
// (the VM worker pool) takes Node's, as a run on Node's own global does.
if (typeof globalThis.ReadableStream === "undefined") {
  Object.defineProperty(globalThis, "ReadableStream", { writable: true, configurable: true, value: NodeReadableStream });
}

// A browser's reply reads its JSON into the page's own objects. In a window of its own the
// reply class is Node's, whose parsed objects come from outside the window and so are not
// plain objects to the window's code (the reply cache would not keep an unchanged record
// as the same one): there the window's replies read their text with the window's JSON.
const OuterResponse = globalThis.Response;
if (Object.getPrototypeOf(OuterResponse) !== Function.prototype) {
  class WindowResponse extends OuterResponse {
    override async json(): Promise<unknown> {
      return JSON.parse(await this.text()) as unknown;
    }

    override clone(): Response {
      return Object.setPrototypeOf(super.clone(), WindowResponse.prototype) as Response;
    }
  }
  Object.defineProperty(globalThis, "Response", { writable: true, configurable: true, value: WindowResponse });
}
