import { useEffect, useRef } from "react";
import { useLocation, useNavigationType } from "react-router";
import {
  loadUsageConsent,
  screenForPath,
  sendDeadClick,
  sendDisabledInteraction,
  sendFormField,
  sendRageClick,
  sendScreenEnter,
  sendScreenExit,
  sendUiAction,
} from "../../shared/usage";
import { DEAD_CLICK_GAP_MS, isInteractive, RageDetector, telTarget, uiActionFor } from "./clickRules";

const OUTSIDE_PROJECT = new Set(["setup", "first_run", "welcome"]);

export function screenFor(path: string, hasProject: boolean): string {
  const screen = screenForPath(path);
  return !hasProject && !OUTSIDE_PROJECT.has(screen) ? "projects" : screen;
}

/**
 * Records how screens and controls are used, only once the user agreed: the
 * senders drop everything while consent is off.
 */
export function useUsageTracking({ active, hasProject }: { active: boolean; hasProject: boolean }): void {
  const location = useLocation();
  const navType = useNavigationType();
  const current = useRef<{ screen: string; since: number; clicks: number; maxScroll: number } | null>(null);
  const screen = screenFor(location.pathname, hasProject);

  useEffect(() => {
    if (active) void loadUsageConsent();
  }, [active]);

  useEffect(() => {
    if (!active) return;
    const prev = current.current;
    if (prev && prev.screen === screen) return;
    if (prev) sendScreenExit(prev.screen, Date.now() - prev.since, prev.maxScroll, prev.clicks);
    sendScreenEnter(screen, prev ? (navType === "POP" ? "back" : "button") : "initial", prev?.screen ?? null);
    current.current = { screen, since: Date.now(), clicks: 0, maxScroll: 0 };
  }, [active, screen, navType]);

  useEffect(() => {
    if (!active) return;
    const rage = new RageDetector();
    let lastDead = 0;
    const onClick = (e: MouseEvent) => {
      const s = current.current;
      if (s) s.clicks += 1;
      const screenName = s?.screen ?? "unknown";
      const target = e.target as HTMLElement | null;
      const series = rage.add({ t: Date.now(), x: e.clientX, y: e.clientY });
      if (series) sendRageClick(screenName, telTarget(target), series.length, series[series.length - 1].t - series[0].t);
      if (!isInteractive(target)) {
        const now = Date.now();
        if (now - lastDead >= DEAD_CLICK_GAP_MS) {
          lastDead = now;
          sendDeadClick(screenName, (e.clientX / window.innerWidth) * 100, (e.clientY / window.innerHeight) * 100);
        }
        return;
      }
      const tracked = target?.closest("[data-tel]") as HTMLElement | null;
      if (!tracked) return;
      const disabled = (tracked as HTMLButtonElement).disabled === true || tracked.getAttribute("aria-disabled") === "true";
      const name = tracked.dataset.tel ?? "";
      if (disabled) {
        sendDisabledInteraction(screenName, name, tracked.dataset.telDisabled);
        return;
      }
      sendUiAction({
        action: uiActionFor(tracked),
        target: name,
        screen: screenName,
        result: tracked.dataset.telResult ?? "ok",
        valueKind: tracked.dataset.telValuekind,
      });
    };
    const fields = new Map<HTMLElement, { focusAt: number; firstInput: number | null; edits: number; initial: string }>();
    const valueOf = (el: HTMLElement) => (el as HTMLInputElement).value ?? "";
    const onFocus = (e: FocusEvent) => {
      const el = (e.target as HTMLElement | null)?.closest?.("[data-tel-field]") as HTMLElement | null;
      if (el) fields.set(el, { focusAt: Date.now(), firstInput: null, edits: 0, initial: valueOf(el) });
    };
    const onInput = (e: Event) => {
      const el = (e.target as HTMLElement | null)?.closest?.("[data-tel-field]") as HTMLElement | null;
      const f = el ? fields.get(el) : undefined;
      if (!f) return;
      f.edits += 1;
      if (f.firstInput === null) f.firstInput = Date.now() - f.focusAt;
    };
    const onBlur = (e: FocusEvent) => {
      const el = (e.target as HTMLElement | null)?.closest?.("[data-tel-field]") as HTMLElement | null;
      const f = el ? fields.get(el) : undefined;
      if (!el || !f) return;
      fields.delete(el);
      sendFormField({
        screen: current.current?.screen ?? "unknown",
        field: el.dataset.telField ?? "",
        edits: f.edits,
        timeToFirstInputMs: f.firstInput,
        totalFocusMs: Date.now() - f.focusAt,
        changed: valueOf(el) !== f.initial,
        abandoned: f.edits === 0,
      });
    };
    const onHide = () => {
      const s = current.current;
      if (s) sendScreenExit(s.screen, Date.now() - s.since, s.maxScroll, s.clicks);
    };
    const onScroll = () => {
      const s = current.current;
      const doc = document.documentElement;
      const room = doc.scrollHeight - doc.clientHeight;
      if (s && room > 0) s.maxScroll = Math.max(s.maxScroll, (doc.scrollTop / room) * 100);
    };
    document.addEventListener("click", onClick, true);
    document.addEventListener("focusin", onFocus, true);
    document.addEventListener("input", onInput, true);
    document.addEventListener("focusout", onBlur, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("pagehide", onHide);
    return () => {
      document.removeEventListener("click", onClick, true);
      document.removeEventListener("focusin", onFocus, true);
      document.removeEventListener("input", onInput, true);
      document.removeEventListener("focusout", onBlur, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("pagehide", onHide);
    };
  }, [active]);
}
