import { createContext, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { readStored, writeStored } from "../storage";

export type Density = "comfortable" | "compact";
export const DENSITY_KEY = "orven-density";

interface DensityValue {
  density: Density;
  setDensity: (d: Density) => void;
}

const DensityContext = createContext<DensityValue>({ density: "comfortable", setDensity: () => {} });

export function DensityProvider({ children }: { children: ReactNode }) {
  const [density, setDensity] = useState<Density>(() =>
    readStored(DENSITY_KEY) === "compact" ? "compact" : "comfortable",
  );
  useLayoutEffect(() => {
    writeStored(DENSITY_KEY, density);
    document.documentElement.classList.toggle("density-compact", density === "compact");
  }, [density]);
  const value = useMemo(() => ({ density, setDensity }), [density]);
  return <DensityContext.Provider value={value}>{children}</DensityContext.Provider>;
}

export const useDensity = () => useContext(DensityContext);
