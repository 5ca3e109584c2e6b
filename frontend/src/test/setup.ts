import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { clearSessionToken } from "../shared/api/token";
import { resetApiCacheForTests } from "../shared/api/apiCache";
import { setUsageEnabled } from "../shared/usage/consent";

// The frame logs its boot and route timings; tests that care spy on them.
beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  clearSessionToken();
  resetApiCacheForTests();
  setUsageEnabled(false);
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
if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = () => {};
