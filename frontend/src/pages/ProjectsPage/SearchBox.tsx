import { Search } from "lucide-react";
import { forwardRef, useEffect, useRef, useState } from "react";
import { apiJson, describeError } from "../../shared/api";
import { isShell } from "../../shared/shell/bridge";
import { shellCommands } from "../../shared/shell/commands";
import { useToast } from "../../shared/toast/ToastContext";
import { channelOutcome, NOT_IN_DESKTOP_TEXT, parseCommand } from "./commands";

export interface SearchResult {
  dataset_id: string;
  display_name: string;
  project_id: string;
  project_name: string;
  score?: number;
  why: string;
}

export const SEARCH_DELAY_MS = 300;

/** Finds datasets across every project; "/" commands run with Shift+Enter. */
export const SearchBox = forwardRef<HTMLInputElement, { onOpen: (r: SearchResult, query: string) => void }>(function SearchBox(
  { onOpen },
  ref,
) {
  const { toast } = useToast();
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<SearchResult[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);

  useEffect(() => {
    const q = query.trim();
    const n = ++asked.current;
    if (!q) {
      setResults(null);
      setError(null);
      return;
    }
    const t = setTimeout(() => {
      apiJson<{ results?: SearchResult[] }>(`/search/datasets?question=${encodeURIComponent(q)}`).then(
        (body) => {
          if (n !== asked.current) return;
          setError(null);
          setResults(Array.isArray(body.data?.results) ? body.data.results : []);
        },
        (e: unknown) => {
          if (n !== asked.current) return;
          setResults(null);
          setError(describeError(e, "Search failed."));
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [query]);

  const clear = () => {
    asked.current++;
    setQuery("");
    setResults(null);
    setError(null);
  };

  const runCommand = async () => {
    const command = parseCommand(query);
    if (!command) return;
    if (command.kind === "unknown") {
      setError(`Unknown command: ${command.text}`);
      return;
    }
    if (!isShell()) {
      setError(NOT_IN_DESKTOP_TEXT);
      return;
    }
    try {
      const answer = await shellCommands.setUpdateChannel(command.channel);
      const outcome = channelOutcome(command.channel, answer, command.confirmation);
      if (outcome.ok) {
        toast({ variant: "success", message: outcome.text });
        clear();
      } else {
        setError(outcome.text);
      }
    } catch (e) {
      setError(`Could not change update channel: ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  return (
    <div className="project-search">
      <div className="project-search-box">
        <Search aria-hidden size={16} />
        <input
          ref={ref}
          type="search"
          className="text-input"
          aria-label="Search across all your projects"
          placeholder="Search across all your projects"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              clear();
              e.currentTarget.blur();
            } else if (e.key === "Enter" && e.shiftKey) {
              e.preventDefault();
              void runCommand();
            } else if (e.key === "Enter") {
              e.preventDefault();
              if (results && results.length > 0) onOpen(results[0], query.trim());
            }
          }}
        />
        <kbd className="key-hint" aria-hidden>
          /
        </kbd>
      </div>
      {error && (
        <p className="search-error" role="alert">
          {error}
        </p>
      )}
      {results && results.length === 0 && !error && <p className="muted">No matching datasets found across your projects.</p>}
      {results && results.length > 0 && (
        <ul className="search-results">
          {results.map((r) => (
            <li key={`${r.project_id}:${r.dataset_id}`}>
              <button type="button" className="search-result" onClick={() => onOpen(r, query.trim())}>
                <span className="search-result-name">{r.display_name}</span>
                <span className="muted"> in {r.project_name}</span>
                <span className="search-result-why muted">{r.why}</span>
                <span className="search-result-open">Open and ask →</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
});
