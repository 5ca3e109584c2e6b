import { ArrowRight } from "lucide-react";
import { useEffect, useState } from "react";
import { demoDisplayName } from "../demo/demoNames";
import { readStored } from "../storage";
import { greeting, USERNAME_KEY } from "./greeting";
import "./projectsHeader.css";

/** The greeting over the projects, with a way back into the most recent one. */
export function ProjectsHeader({ recent, onResume }: { recent?: { name: string } | null; onResume?: () => void }) {
  const [now, setNow] = useState(() => new Date());
  // The greeting follows the clock while the page stays open.
  useEffect(() => {
    const t = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(t);
  }, []);
  return (
    <header className="projects-header">
      <h1>{greeting(now, readStored(USERNAME_KEY))}</h1>
      {recent && onResume && (
        <button type="button" className="btn resume-button" onClick={onResume}>
          Resume {demoDisplayName(recent.name)}
          <ArrowRight aria-hidden size={16} />
        </button>
      )}
    </header>
  );
}
