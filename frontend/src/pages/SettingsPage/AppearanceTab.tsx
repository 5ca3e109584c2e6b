import { useEffect, useState } from "react";
import { useDensity } from "../../shared/display/density";
import { readMotion, setMotion, type MotionLevel } from "../../shared/display/motion";
import { useTheme } from "../../shared/display/theme";
import { useZoom, ZOOM_LEVELS } from "../../shared/display/zoom";
import { readStored, writeStored } from "../../shared/storage";
import { sendUiAction } from "../../shared/usage/events";
import { isMacPlatform } from "../../shared/keyboard/keys";

const MOTION: [MotionLevel, string, string][] = [
  ["off", "Off", "No motion at all."],
  ["less", "Less", "Panels fade in quickly. Loaded content appears at once."],
  ["standard", "Standard", "Panels fade in with a small lift, and loaded content fades in."],
  ["more", "More", "Panels rise a little further, and the first cards of a grid come in one after another."],
];
export const PALETTES = ["tableau10", "set2", "dark2", "category10", "viridis", "blues", "greens", "oranges"];
const REDUCED_QUERY = "(prefers-reduced-motion: reduce)";

function useSystemReducedMotion(): boolean {
  const [on, setOn] = useState(() => typeof window.matchMedia === "function" && window.matchMedia(REDUCED_QUERY).matches);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const mq = window.matchMedia(REDUCED_QUERY);
    const update = () => setOn(mq.matches);
    mq.addEventListener("change", update);
    return () => mq.removeEventListener("change", update);
  }, []);
  return on;
}

/** The desktop this runs on and where it asks for reduced motion. */
export function systemMotionNames(mac: boolean): { system: string; setting: string } {
  return mac
    ? { system: "macOS", setting: "System Settings → Accessibility → Display → Reduce motion" }
    : { system: "Your desktop", setting: "your desktop's accessibility settings (Settings → Accessibility → Reduce animation)" };
}

export function AppearanceTab() {
  const { theme, setTheme } = useTheme();
  const { density, setDensity } = useDensity();
  const { zoom, setZoom } = useZoom();
  const [motion, setMotionState] = useState<MotionLevel>(readMotion);
  const [scheme, setScheme] = useState(() => readStored("orven-default-scheme") ?? "");
  const [explain, setExplain] = useState(false);
  const systemReduced = useSystemReducedMotion();
  const mac = isMacPlatform();
  const names = systemMotionNames(mac);
  const allDefault = theme === "system" && motion === "standard" && density === "comfortable" && scheme === "" && zoom === "100";

  const chooseMotion = (level: MotionLevel) => {
    if (systemReduced) {
      setExplain(true);
      return;
    }
    setMotion(level);
    setMotionState(level);
    sendUiAction({ action: "select", target: `settings.motion_${level}`, screen: "settings", valueKind: "enum" });
  };
  const chooseScheme = (v: string) => {
    setScheme(v);
    writeStored("orven-default-scheme", v || null);
  };

  return (
    <div className="settings-stack">
      <section className="settings-card">
        <h3>Theme</h3>
        <p className="muted">Light, dark, or follow your system.</p>
        <div role="radiogroup" aria-label="Theme" className="settings-choices">
          {(["light", "dark", "system"] as const).map((t) => (
            <label key={t}>
              <input type="radio" name="theme" checked={theme === t} onChange={() => setTheme(t)} /> {t[0].toUpperCase() + t.slice(1)}
            </label>
          ))}
        </div>
      </section>
      <section className="settings-card">
        <h3>Motion</h3>
        <div role="radiogroup" aria-label="Motion" className="settings-choices">
          {MOTION.map(([id, label]) => (
            <label key={id}>
              <input type="radio" name="motion" checked={(systemReduced ? "off" : motion) === id} onChange={() => chooseMotion(id)} onClick={() => systemReduced && setExplain(true)} /> {label}
            </label>
          ))}
        </div>
        <p className="muted">
          {systemReduced ? `${names.system} is set to reduce motion for every app, so motion is off here too.` : MOTION.find((m) => m[0] === motion)?.[2]}
        </p>
        {systemReduced && explain && <p className="muted">Your system is in charge of motion right now. Turn its reduce-motion setting off to choose a level here.</p>}
        {systemReduced && <p className="muted">Change this in {names.setting}.</p>}
        <p className="muted">
          {mac
            ? "Can't reach this page? Press and hold the empty titlebar strip just right of the red, yellow and green window buttons (top-left) for about 1.5 seconds to reset motion back on."
            : "Can't reach this page? Press and hold the empty titlebar strip just left of the titlebar's close button (top-right) for about 1.5 seconds to reset motion back on."}
        </p>
      </section>
      <section className="settings-card">
        <h3>Density</h3>
        <p className="muted">Compact tightens row height, cell padding, and grid gaps across tables and lists.</p>
        <div role="radiogroup" aria-label="Density" className="settings-choices">
          {(["comfortable", "compact"] as const).map((d) => (
            <label key={d}>
              <input type="radio" name="density" checked={density === d} onChange={() => setDensity(d)} /> {d === "comfortable" ? "Comfortable" : "Compact"}
            </label>
          ))}
        </div>
      </section>
      <section className="settings-card">
        <h3>Zoom</h3>
        <p className="muted">Scales the whole app, text and controls together: persists across launches.</p>
        <div role="radiogroup" aria-label="Zoom" className="settings-choices">
          {ZOOM_LEVELS.map((z) => (
            <label key={z}>
              <input type="radio" name="zoom" checked={zoom === z} onChange={() => setZoom(z)} /> {z} %
            </label>
          ))}
        </div>
      </section>
      <section className="settings-card">
        <h3>Default chart palette</h3>
        <p className="muted">Starting colour scheme for new figures in Charts.</p>
        <select aria-label="Default chart palette" value={scheme} onChange={(e) => chooseScheme(e.target.value)}>
          <option value="">Default</option>
          {PALETTES.map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
      </section>
      <button
        type="button"
        className="btn secondary"
        disabled={allDefault}
        onClick={() => {
          setTheme("system");
          setMotion("standard");
          setMotionState("standard");
          setDensity("comfortable");
          chooseScheme("");
          setZoom("100");
        }}
      >
        Reset appearance to defaults
      </button>
    </div>
  );
}
