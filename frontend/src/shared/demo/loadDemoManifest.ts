import type { DemoManifest } from "./demoTypes";

/** The demo catalogue, read from the page's own origin (not the backend); null on any failure. */
export async function loadDemoManifest(): Promise<DemoManifest | null> {
  try {
    const res = await fetch("/demo/manifest.json");
    if (!res.ok) return null;
    const doc: unknown = await res.json();
    return typeof doc === "object" && doc !== null && !Array.isArray(doc) ? (doc as DemoManifest) : null;
  } catch {
    return null;
  }
}
