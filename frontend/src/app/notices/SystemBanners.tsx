import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { apiFetch, apiJson, ENGINE_UNREACHABLE_TEXT } from "../../shared/api";
import type { HealthData } from "../../shared/backend/healthData";
import { Banner } from "../../shared/components/Banner";
import {
  DEGRADED_DISMISSED_KEY,
  degradedPollDelay,
  saveFailureText,
  systemBanners,
  usableDegraded,
  WAL_SET_ASIDE_DISMISSED_KEY,
  type DegradedEntry,
  type SystemBanner,
} from "./noticeRules";

const read = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const write = (key: string, value: string | null) => {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    /* storage may be full or off: the banner then shows again next time */
  }
};

/**
 * The reduced-mode list: read every 3 s for two minutes after enabling, then
 * every 30 s while it is non-empty; an empty list stops the reads.
 */
function useDegraded(enabled: boolean): DegradedEntry[] {
  const [list, setList] = useState<DegradedEntry[]>([]);
  useEffect(() => {
    if (!enabled) return;
    const since = Date.now();
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let last: DegradedEntry[] = [];
    const poll = async () => {
      try {
        const body = await apiJson<{ degraded?: unknown }>("/system/extensions");
        if (!live) return;
        last = usableDegraded(body.data?.degraded);
        setList(last);
        if (last.length === 0) {
          write(DEGRADED_DISMISSED_KEY, null);
          return;
        }
      } catch {
        // A failed read changes nothing shown; it is tried again only while something was degraded.
        if (!live || last.length === 0) return;
      }
      timer = setTimeout(() => void poll(), degradedPollDelay(Date.now() - since));
    };
    void poll();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [enabled]);
  return list;
}

function SaveNowButton({ mode }: { mode: "raw" | "envelope" }) {
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const run = async () => {
    setSaving(true);
    setMessage(null);
    try {
      if (mode === "raw") {
        const res = await apiFetch("/system/checkpoint", { method: "POST", body: "{}" });
        // An unreadable reply is read as a save that did not report a refusal.
        const body = (await res.json().catch(() => ({}))) as { success?: boolean; error?: unknown };
        if (body.success === false) setMessage(saveFailureText(body.error));
      } else {
        const body = await apiJson<{ checkpointed?: boolean }>("/system/checkpoint", { method: "POST", body: "{}" });
        if (body.data?.checkpointed === false) setMessage(saveFailureText(null));
      }
    } catch (e) {
      // A reply that refused the save carries a status; a request that never got one did not reach the backend.
      const status = (e as { status?: number }).status;
      setMessage(mode === "envelope" && typeof status === "number" && status > 0 ? saveFailureText(null) : ENGINE_UNREACHABLE_TEXT);
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="banner-actions">
      <button type="button" className="btn small" disabled={saving} onClick={() => void run()}>
        {saving ? "Saving…" : "Try saving now"}
      </button>
      {message && <p className="banner-note">{message}</p>}
    </div>
  );
}

function BannerItem({ banner, onDismiss }: { banner: SystemBanner; onDismiss?: () => void }) {
  return (
    <Banner variant={banner.tone} onDismiss={onDismiss}>
      <strong>{banner.title}</strong>
      <p className="preserve-lines">{banner.body}</p>
      {banner.missing && <p>Missing: {banner.missing.join(", ")}</p>}
      {banner.save && <SaveNowButton mode={banner.save} />}
    </Banner>
  );
}

/**
 * The stack of app-wide banners under the title bar. While it has a height, the
 * root variable `--app-banner-bottom` holds its bottom edge so toasts sit below it.
 */
export function SystemBanners({ health, degradedEnabled }: { health: HealthData | null; degradedEnabled: boolean }) {
  const degraded = useDegraded(degradedEnabled);
  const [dismissed, setDismissed] = useState(() => ({
    degraded: read(DEGRADED_DISMISSED_KEY),
    walSetAside: read(WAL_SET_ASIDE_DISMISSED_KEY),
  }));
  const banners = systemBanners(health, degraded, dismissed);
  const ref = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    const root = document.documentElement.style;
    const update = () => {
      const bottom = el ? Math.round(el.getBoundingClientRect().bottom) : 0;
      if (el && el.childElementCount > 0) root.setProperty("--app-banner-bottom", `${bottom}px`);
      else root.removeProperty("--app-banner-bottom");
    };
    update();
    const ro = el && typeof ResizeObserver !== "undefined" ? new ResizeObserver(update) : null;
    if (el) ro?.observe(el);
    window.addEventListener("resize", update);
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", update);
      root.removeProperty("--app-banner-bottom");
    };
  }, [banners.length]);

  if (banners.length === 0) return null;
  const dismiss = (b: SystemBanner) => {
    if (b.dismissKey === undefined) return undefined;
    return () => {
      if (b.key === "degraded") {
        write(DEGRADED_DISMISSED_KEY, b.dismissKey!);
        setDismissed((d) => ({ ...d, degraded: b.dismissKey! }));
      } else {
        write(WAL_SET_ASIDE_DISMISSED_KEY, b.dismissKey!);
        setDismissed((d) => ({ ...d, walSetAside: b.dismissKey! }));
      }
    };
  };
  return (
    <div ref={ref} className="system-banners" data-testid="system-banners">
      {banners.map((b) => (
        <BannerItem key={b.key} banner={b} onDismiss={dismiss(b)} />
      ))}
    </div>
  );
}
