// jsdom ships no types of its own; the tests that build a document of their own use this much.
declare module "jsdom" {
  export class JSDOM {
    constructor(html?: string);
    readonly window: Window & typeof globalThis;
  }
}
