import { useEffect, useState } from "react";
import { readStored, writeStored } from "./storage";

export type ExperienceLevel = "simple" | "advanced";
export const EXPERIENCE_KEY = "orven-experience-level";
export const EXPERIENCE_CHANGE_EVENT = "orven-experience-change";

export function readExperienceLevel(): ExperienceLevel {
  return readStored(EXPERIENCE_KEY) === "advanced" ? "advanced" : "simple";
}

export function setExperienceLevel(level: ExperienceLevel): void {
  writeStored(EXPERIENCE_KEY, level);
  window.dispatchEvent(new Event(EXPERIENCE_CHANGE_EVENT));
}

export function useExperienceLevel(): ExperienceLevel {
  const [level, setLevel] = useState(readExperienceLevel);
  useEffect(() => {
    const update = () => setLevel(readExperienceLevel());
    window.addEventListener(EXPERIENCE_CHANGE_EVENT, update);
    window.addEventListener("storage", update);
    return () => {
      window.removeEventListener(EXPERIENCE_CHANGE_EVENT, update);
      window.removeEventListener("storage", update);
    };
  }, []);
  return level;
}
