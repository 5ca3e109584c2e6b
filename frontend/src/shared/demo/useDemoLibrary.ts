import { useQuery } from "@tanstack/react-query";
import { useMemo } from "react";
import { queryClient, useApiQuery } from "../api";
import type { DemoLevel, DemoType } from "./demoTypes";
import { loadDemoManifest } from "./loadDemoManifest";

export interface DemoLibrary {
  types: DemoType[];
  level: DemoLevel;
  loaded: boolean;
}

const EMPTY: DemoLibrary = { types: [], level: "small", loaded: false };

/** The demo catalogue and the size the backend suggests for this computer, read side by side. */
export function useDemoLibrary(): DemoLibrary {
  const manifest = useQuery({ queryKey: ["demo-manifest"], queryFn: loadDemoManifest }, queryClient);
  const level = useApiQuery("/demo/level");
  // Without the backend's suggestion the small demos are offered.
  const loaded = manifest.isFetched && (level.data !== undefined || level.error !== null);
  const doc = manifest.data;
  const suggested = level.data?.level;
  return useMemo(() => {
    if (!loaded) return EMPTY;
    const types = Array.isArray(doc?.types) ? (doc.types as DemoType[]) : [];
    return { types, level: suggested === "large" || suggested === "small" ? suggested : "small", loaded: true };
  }, [loaded, doc, suggested]);
}
