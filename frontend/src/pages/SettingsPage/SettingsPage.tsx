import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { useLocation } from "react-router";
import { useCapabilities } from "../../shared/capabilities/CapabilitiesContext";
import { useExperienceLevel } from "../../shared/experienceLevel";
import { isShell } from "../../shared/shell/bridge";
import { shellCommands } from "../../shared/shell/commands";
import { readStored, writeStored } from "../../shared/storage";
import { AppearanceTab } from "./AppearanceTab";
import { ChatTab } from "./chat/ChatTab";
import { BackgroundTab } from "./background/BackgroundTab";
import { AnalysisDefaultsTab } from "./analysis/AnalysisDefaultsTab";
import { DataTab } from "./DataTab";
import { DeveloperTab } from "./DeveloperTab";
import { DiagnosticsTab } from "./DiagnosticsTab";
import { GeneralTab } from "./GeneralTab";
import { PrivacyTab } from "./PrivacyTab";
import { ShortcutsTab } from "./ShortcutsTab";
import { resolveTab, searchSettings, SETTINGS_TAB_KEY, SETTINGS_TABS, tabLabel } from "./settingsTabs";
import "./settings.css";

interface Props {
  currentModel?: string | null;
  onModelSaved?: (model: string) => void;
}

/** The line that stands in for advanced sections in the Simple level. */
export function HiddenOptionsLine({ onGeneral }: { onGeneral: () => void }) {
  return (
    <p className="settings-hidden-line muted">
      Some technical options are hidden.{" "}
      <button type="button" className="link-button" onClick={onGeneral}>
        Turn on Advanced in General
      </button>{" "}
      to see them.
    </p>
  );
}

function useTestChannel(): boolean {
  const [test, setTest] = useState(false);
  useEffect(() => {
    if (!isShell()) return;
    // Asked once; an answer after the page left sets nothing that is shown.
    shellCommands
      .getUpdateChannel()
      .then((c) => setTest(c === "test"))
      // Without an answer the channel counts as stable: no Diagnostics tab.
      .catch(() => {});
  }, []);
  return test;
}

export default function SettingsPage(props: Props) {
  const location = useLocation();
  const state = (location.state ?? {}) as { tab?: unknown; scrollTo?: unknown };
  const caps = useCapabilities();
  const level = useExperienceLevel();
  const testChannel = useTestChannel();
  const tabs = useMemo(
    () => SETTINGS_TABS.filter((t) => (t.id === "Diagnostics" ? testChannel : t.id === "Developer" ? caps.tester_controls === true : true)),
    [testChannel, caps.tester_controls],
  );
  const [tab, setTabState] = useState<string>(() => resolveTab(state.tab) ?? resolveTab(readStored(SETTINGS_TAB_KEY)) ?? "General");
  const setTab = (id: string) => {
    setTabState(id);
    writeStored(SETTINGS_TAB_KEY, id);
  };
  // Each navigation here may name a tab; the tab is chosen on arrival only.
  const openNamedTab = useEffectEvent(() => {
    const wanted = resolveTab(state.tab);
    if (wanted) setTab(wanted);
  });
  useEffect(() => {
    openNamedTab();
  }, [location.key]);
  // A stored conditional tab that is not shown here falls back to General.
  const shown = tabs.some((t) => t.id === tab) ? tab : "General";

  const [query, setQuery] = useState("");
  const results = searchSettings(query, level);
  const searchRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!query) return;
    const outside = (e: PointerEvent) => {
      if (searchRef.current && !searchRef.current.contains(e.target as Node)) setQuery("");
    };
    document.addEventListener("pointerdown", outside);
    return () => document.removeEventListener("pointerdown", outside);
  }, [query]);

  const activeTabRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    activeTabRef.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    void document.fonts?.ready.then(() => activeTabRef.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" }));
  }, [shown]);

  const toGeneral = () => setTab("General");
  return (
    <div className="settings-page">
      <div className="settings-top">
        <div className="settings-tabs" role="tablist" aria-label="Settings sections">
          {tabs.map((t) => (
            <button
              key={t.id}
              ref={t.id === shown ? activeTabRef : undefined}
              type="button"
              role="tab"
              aria-selected={t.id === shown}
              className={`settings-tab${t.id === shown ? " active" : ""}`}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div className="settings-search" ref={searchRef}>
          <input type="search" aria-label="Search settings" placeholder="Search settings…" value={query} onChange={(e) => setQuery(e.target.value)} />
          {query.trim() && (
            <ul className="settings-search-results" role="listbox">
              {results.length === 0 ? (
                <li className="muted">No matching settings.</li>
              ) : (
                results.map((r) => (
                  <li key={r.label}>
                    <button
                      type="button"
                      role="option"
                      aria-selected="false"
                      onClick={() => {
                        setTab(r.tab);
                        setQuery("");
                      }}
                    >
                      <span>{r.label}</span> <span className="muted">{tabLabel(r.tab)}</span>
                    </button>
                  </li>
                ))
              )}
            </ul>
          )}
        </div>
      </div>
      <h2 className="settings-heading">{tabLabel(shown)}</h2>
      <div key={shown} role="tabpanel" className="settings-panel">
        {shown === "General" && <GeneralTab onChangeModel={() => setTab("Chat")} currentModel={props.currentModel} />}
        {shown === "Appearance" && <AppearanceTab />}
        {shown === "Background Processing" && <BackgroundTab scrollToQueue={state.scrollTo === "queue-errors"} />}
        {shown === "Factors" && <AnalysisDefaultsTab advanced={level === "advanced"} />}
        {shown === "Chat" && <ChatTab currentModel={props.currentModel} onModelSaved={props.onModelSaved} />}
        {shown === "Shortcuts" && <ShortcutsTab />}
        {shown === "Diagnostics" && <DiagnosticsTab />}
        {shown === "Developer" && <DeveloperTab />}
        {shown === "Data" && <DataTab />}
        {shown === "Privacy" && <PrivacyTab />}
        {(shown === "Data" || shown === "Chat") && level === "simple" && <HiddenOptionsLine onGeneral={toGeneral} />}
        {shown === "Factors" && level === "simple" && (
          <>
            <HiddenOptionsLine onGeneral={toGeneral} />
            <HiddenOptionsLine onGeneral={toGeneral} />
          </>
        )}
      </div>
    </div>
  );
}
