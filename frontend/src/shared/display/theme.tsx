import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { readStored, writeStored } from "../storage";

export type Theme = "light" | "dark" | "system";
export const THEME_KEY = "orven-theme";

interface ThemeValue {
  theme: Theme;
  setTheme: (t: Theme) => void;
}

export const ThemeContext = createContext<ThemeValue>({ theme: "system", setTheme: () => {} });

function readTheme(): Theme {
  const v = readStored(THEME_KEY);
  return v === "light" || v === "dark" || v === "system" ? v : "system";
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

function useSystemDark(): boolean {
  const [dark, setDark] = useState(systemPrefersDark);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const mq = window.matchMedia(DARK_QUERY);
    const onChange = () => setDark(mq.matches);
    mq.addEventListener("change", onChange);
    return () => mq.removeEventListener("change", onChange);
  }, []);
  return dark;
}

const IsDarkContext = createContext(false);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setTheme] = useState<Theme>(readTheme);
  const systemDark = useSystemDark();
  const isDark = theme === "dark" || (theme === "system" && systemDark);

  useLayoutEffect(() => {
    writeStored(THEME_KEY, theme);
    document.documentElement.classList.toggle("dark", isDark);
    // The first-paint colour only bridges the time before the theme is known.
    document.getElementById("orven-first-paint")?.remove();
  }, [theme, isDark]);

  const value = useMemo(() => ({ theme, setTheme }), [theme]);
  return (
    <ThemeContext.Provider value={value}>
      <IsDarkContext.Provider value={isDark}>{children}</IsDarkContext.Provider>
    </ThemeContext.Provider>
  );
}

export const useTheme = () => useContext(ThemeContext);
export const useIsDark = () => useContext(IsDarkContext);
