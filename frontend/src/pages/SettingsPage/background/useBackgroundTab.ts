import { useEffect, useRef, useState } from "react";
import { api, ApiError, describeError, useApiQuery, type ReplyOf } from "../../../shared/api";
import { useEnrichment, type QueueJobStatus } from "../../../shared/enrichment/EnrichmentContext";
import { usePollingInterval } from "../../../shared/polling/usePollingInterval";
import { readStored } from "../../../shared/storage";
import { useToast } from "../../../shared/toast/ToastContext";
import { sendUiAction } from "../../../shared/usage/events";
import { saveFailureText } from "../saveFailure";
import { cancelledText, ENRICHMENT_DEFAULTS, newWindow, SCHEDULER_POPUP_KEY, type EnrichmentSettings } from "./backgroundRules";

export type Watch = NonNullable<ReplyOf<"get", "/activity/watches">>["watches"][number];

const ACTIVE: ReadonlySet<QueueJobStatus> = new Set(["pending", "running"]);

/** When and how background work runs: power, idle wait and time windows, each saved as
 *  it changes and put back when the save is refused. */
export function useWorkSettings() {
  const { toast } = useToast();
  const [settings, setSettings] = useState<EnrichmentSettings>(ENRICHMENT_DEFAULTS);
  const [banner, setBanner] = useState<string | null>(null);
  const [idleTyped, setIdleTyped] = useState(String(ENRICHMENT_DEFAULTS.idle_minutes));
  const [adding, setAdding] = useState<{ start: string; end: string } | null>(null);
  const [schedulingNote, setSchedulingNote] = useState(false);

  // A failed read keeps the defaults shown. `filled` turns true once the cards show what
  // the read answered (or it failed): until then they may still change height.
  const read = useApiQuery("/settings/enrichment");
  const loaded = read.data;
  const [filled, setFilled] = useState(false);
  useEffect(() => {
    if (read.error) setFilled(true);
    if (!loaded) return;
    setSettings(loaded);
    setIdleTyped(String(loaded.idle_minutes));
    setFilled(true);
  }, [loaded, read.error]);

  const change = async <K extends keyof EnrichmentSettings>(field: K, value: EnrichmentSettings[K]) => {
    const before = settings;
    setSettings({ ...settings, [field]: value });
    setBanner(null);
    try {
      await api.post("/settings/enrichment", { body: { [field]: value } });
    } catch (e) {
      setSettings(before);
      if (field === "idle_minutes") setIdleTyped(String(before.idle_minutes));
      setBanner(saveFailureText(e));
    }
  };

  const addWindow = () => {
    if (!adding) return;
    const made = newWindow(adding.start, adding.end, Date.now());
    if (made === null) return;
    if (typeof made === "string") {
      toast({ variant: "error", message: made });
      return;
    }
    void change("schedule_windows", [...settings.schedule_windows, made]);
    setAdding(null);
    if (readStored(SCHEDULER_POPUP_KEY) === null) setSchedulingNote(true);
  };

  return { settings, filled, banner, idleTyped, setIdleTyped, adding, setAdding, schedulingNote, setSchedulingNote, change, addWindow };
}

/** The background queue, read while the tab is shown, with starting and cancelling its jobs.
 *  `settingsFilled`: the cards above the queue show their read settings. */
export function useWorkQueue({ scrollToQueue, powerMode, settingsFilled }: { scrollToQueue: boolean; powerMode: EnrichmentSettings["power_mode"]; settingsFilled: boolean }) {
  const { toast } = useToast();
  const { queue, queueReady, refresh } = useEnrichment();
  const [confirmCancel, setConfirmCancel] = useState(false);
  const [cancelling, setCancelling] = useState(false);

  // While the tab is shown the queue is read every 3 s, every 20 s after three quiet rounds.
  const queueRef = useRef(queue);
  // Opened from a failed-jobs notice: the queue heading takes focus at once, and the queue
  // comes into view at once and again once the cards above it and the queue itself have
  // been read (filled in, they move it), unless the user has scrolled or typed by then.
  const queueHeading = useRef<HTMLHeadingElement>(null);
  const userMoved = useRef(false);
  useEffect(() => {
    if (!scrollToQueue) return;
    queueHeading.current?.focus({ preventScroll: true });
    const moved = () => {
      userMoved.current = true;
    };
    const events = ["wheel", "touchmove", "pointerdown", "keydown"] as const;
    for (const e of events) window.addEventListener(e, moved, { capture: true, passive: true });
    return () => {
      for (const e of events) window.removeEventListener(e, moved, { capture: true });
    };
  }, [scrollToQueue]);
  const laidOut = settingsFilled && queueReady;
  useEffect(() => {
    if (!scrollToQueue) return;
    // After the page brought its active tab into view (at once and again once the fonts
    // settle): that scroll, coming later, would undo this one.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ended = new AbortController();
    void (document.fonts?.ready ?? Promise.resolve()).then(() => {
      if (ended.signal.aborted) return;
      timer = setTimeout(() => {
        const heading = queueHeading.current;
        if (!heading || userMoved.current) return;
        // Focus moved since to the page around the queue (or lost) comes back; a control
        // the user chose since keeps it.
        const holder = document.activeElement;
        if (!holder || holder.contains(heading)) heading.focus({ preventScroll: true });
        heading.scrollIntoView?.({ behavior: "smooth", block: "start" });
      }, 0);
    });
    return () => {
      ended.abort();
      clearTimeout(timer);
    };
  }, [scrollToQueue, laidOut]);
  queueRef.current = queue;
  usePollingInterval(
    () => {
      refresh();
      return !queueRef.current.some((j) => ACTIVE.has(j.status));
    },
    { activeMs: 3000, idleMs: 20_000, idleAfter: 3 },
  );

  const pending = queue.filter((j) => j.status === "pending").length;
  const failed = queue.filter((j) => j.status === "error").length;
  const [starting, setStarting] = useState(false);
  const [reasons, setReasons] = useState<Record<string, number> | null>(null);
  const processNow = async () => {
    setStarting(true);
    try {
      const r = await api.post("/enrichment/process", { body: { power_mode: powerMode } });
      setReasons(r?.pending_reasons ?? null);
    } catch {
      // A failed start is not reported here: the queue shows what still waits.
      setReasons(null);
    }
    setStarting(false);
    refresh();
  };

  const cancelPending = async () => {
    setConfirmCancel(false);
    setCancelling(true);
    try {
      const r = await api.post("/enrichment/cancel");
      const { text, variant } = cancelledText(r?.cancelled ?? 0);
      toast({ variant, message: text });
    } catch {
      toast({ variant: "error", message: "Cancel failed. Check that ORVEN is running." });
    }
    setCancelling(false);
    refresh();
  };

  return { queue, queueHeading, pending, failed, starting, reasons, processNow, confirmCancel, setConfirmCancel, cancelling, cancelPending };
}

/** The watched metrics across projects and whether their drops alert outside ORVEN. */
export function useWatches() {
  const { toast } = useToast();
  // Until it answers, and when it cannot, alerts count as on.
  const alertsRead = useApiQuery("/settings/watch-notifications");
  const [alertsFlipped, setAlertsOn] = useState<boolean | null>(null);
  const alertsOn = alertsFlipped ?? alertsRead.data?.enabled !== false;
  const list = useApiQuery("/activity/watches");
  const [removed, setRemoved] = useState<ReadonlySet<string>>(new Set());
  const [removing, setRemoving] = useState<string | null>(null);
  const watches: Watch[] | null | { error: string } =
    list.error && !list.loading
      ? { error: describeError(list.error, "Could not load your watches.") }
      : list.data && !list.error
        ? (list.data.watches ?? []).filter((w) => !removed.has(w.id))
        : null;
  const loadWatches = list.reload;

  const flipAlerts = async (on: boolean) => {
    setAlertsOn(on);
    sendUiAction({ action: "toggle_on", target: "watch_notifications", screen: "settings", result: on ? "ok" : "noop" });
    try {
      await api.post("/settings/watch-notifications", { body: { enabled: on } });
    } catch {
      setAlertsOn(!on);
      toast({ variant: "error", message: "Couldn't save that notification setting. Try again." });
    }
  };

  const removeWatch = async (w: Watch) => {
    setRemoving(w.id);
    try {
      await api.delete("/activity/watches/{kind}/{dataset_id}", { params: { path: { kind: w.kind, dataset_id: w.dataset_id } } });
    } catch (e) {
      setRemoving(null);
      // A request that never reached the engine changes nothing: the row stays.
      if (e instanceof ApiError && e.status === 0) return;
      toast({ variant: "error", message: "Couldn't remove that watch. Try again." });
      sendUiAction({ action: "click", target: "watch_remove", screen: "settings", result: "error" });
      return;
    }
    setRemoving(null);
    sendUiAction({ action: "click", target: "watch_remove", screen: "settings", result: "ok" });
    setRemoved((r) => new Set(r).add(w.id));
  };

  return { alertsOn, flipAlerts, watches, loadWatches, removing, removeWatch };
}
