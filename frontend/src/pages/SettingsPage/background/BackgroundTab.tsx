import { useEffect, useState } from "react";
import type { QueueJobStatus } from "../../../shared/enrichment/EnrichmentContext";
import { pendingReasonText, jobLabel } from "../../../shared/format/jobLabels";
import { onPageResume } from "../../../shared/polling/pollVisibility";
import { isMac } from "../../../shared/selection/rangeSelection";
import { isShell } from "../../../shared/shell/bridge";
import { notificationPermissionState, notifyDesktop, requestNotificationPermission, watchAlertsBlocked } from "../../../shared/shell/notifications";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { writeStored } from "../../../shared/storage";
import { sendUiAction } from "../../../shared/usage/events";
import {
  BLOCKED_ALERT_TEXT,
  clampIdleMinutes,
  notificationHint,
  SCHEDULER_POPUP_KEY,
  sendTestNotification,
  TEST_RESULT_MS,
  testResultText,
  watchKindLabel,
  type TestResult,
} from "./backgroundRules";
import { friendlyError, hiddenText, queueView, type QueueEntry } from "./queueList";
import { useWatches, useWorkQueue, useWorkSettings } from "./useBackgroundTab";

const TONE: Record<QueueJobStatus, string> = { pending: "warning-text", running: "", complete: "success-text", error: "danger-text", cancelled: "muted" };

/** The shell's notification state for watched-metric alerts: the blocked alert and the
 *  test notification. Shown only inside the shell. */
function ShellNotifications() {
  const hint = notificationHint(isMac());
  const [blocked, setBlocked] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<TestResult | null>(null);

  useEffect(() => {
    // An answer that comes after the tab closed sets nothing that is shown.
    const check = () => {
      void Promise.all([notificationPermissionState(), watchAlertsBlocked()]).then(([state, held]) => setBlocked(state === "denied" || held));
    };
    check();
    window.addEventListener("focus", check);
    const stop = onPageResume(check);
    return () => {
      window.removeEventListener("focus", check);
      stop();
    };
  }, []);

  useEffect(() => {
    if (result === null) return;
    const t = window.setTimeout(() => setResult(null), TEST_RESULT_MS);
    return () => window.clearTimeout(t);
  }, [result]);

  const test = async () => {
    setTesting(true);
    const out = await sendTestNotification({ permissionState: notificationPermissionState, requestPermission: requestNotificationPermission, notify: notifyDesktop });
    setTesting(false);
    if (out.result === "off") setBlocked(true);
    sendUiAction({ action: "click", target: "watch_notifications_test", screen: "settings", result: out.usage });
    setResult(out.result);
  };

  return (
    <>
      {blocked && (
        <p role="alert" className="warning-text">
          {BLOCKED_ALERT_TEXT}
          {hint}
        </p>
      )}
      <button type="button" className="btn" disabled={testing} onClick={() => void test()}>
        Send a test notification
      </button>
      {result !== null && (
        <p role="status" className="muted">
          {testResultText(result, hint)}
        </p>
      )}
    </>
  );
}

function QueueRows({ jobs }: { jobs: QueueEntry[] }) {
  const view = queueView(jobs);
  const shared = new Set(view.sharedFailures.map((f) => f.error));
  return (
    <>
      {view.sharedFailures.map((f) => (
        <p key={f.error} className="danger-text">
          {f.count} jobs failed: {f.error}
        </p>
      ))}
      <ul className="keymap-rows" aria-label="Queue">
        {view.rows.map((e) => {
          const friendly = e.status === "error" && e.error ? friendlyError(e.error) : null;
          return (
            <li key={e.job_id} className="settings-row">
              <span className={TONE[e.status]}>{e.status === "running" && e.cancel_requested ? "stopping…" : e.status}</span>
              <span>{jobLabel(e.job_type)}</span>
              {e.repeats > 1 && <span className="muted">({e.repeats} runs)</span>}
              <span className="muted">{e.dataset_name}</span>
              {e.status === "error" && e.error && !shared.has(e.error) &&
                (friendly ? (
                  <details>
                    <summary>{friendly}</summary>
                    {e.error}
                  </details>
                ) : (
                  <span className="danger-text">{e.error}</span>
                ))}
              {e.status === "complete" && e.error && <span className="muted">{e.error}</span>}
            </li>
          );
        })}
      </ul>
      {view.hiddenCompleted > 0 && <p className="muted">{hiddenText(view.hiddenCompleted)}</p>}
    </>
  );
}

/** Processing power, the idle wait and the time windows background work keeps to. */
function WorkSettingsCards({ w }: { w: ReturnType<typeof useWorkSettings> }) {
  const { settings, change, idleTyped, setIdleTyped, adding, setAdding, addWindow } = w;
  return (
    <>
      <section className="settings-card" aria-labelledby="power-h">
        <h3 id="power-h">Processing Power</h3>
        <div className="settings-row" role="radiogroup" aria-label="Processing Power">
          {(["low", "full"] as const).map((m) => (
            <button key={m} type="button" role="radio" aria-checked={settings.power_mode === m} className={`btn${settings.power_mode === m ? " active" : ""}`} onClick={() => void change("power_mode", m)}>
              {m}
            </button>
          ))}
        </div>
      </section>
      <section className="settings-card" aria-labelledby="idle-h">
        <h3 id="idle-h">Run only when idle</h3>
        <label>
          <input type="checkbox" role="switch" aria-label="Run only when idle" checked={settings.idle_only} onChange={(e) => void change("idle_only", e.target.checked)} />
          <span className="muted">ORVEN will pause if you're actively using your machine</span>
        </label>
        {settings.idle_only && (
          <label>
            Wait
            <input
              type="number"
              aria-label="Minutes idle before starting"
              min={1}
              max={60}
              value={idleTyped}
              onChange={(e) => setIdleTyped(e.target.value)}
              onBlur={() => {
                const n = clampIdleMinutes(idleTyped);
                setIdleTyped(String(n));
                if (n !== settings.idle_minutes) void change("idle_minutes", n);
              }}
            />
            {clampIdleMinutes(idleTyped) === 1 ? "minute idle before starting" : "minutes idle before starting"}
          </label>
        )}
      </section>
      <section className="settings-card" aria-labelledby="schedule-h">
        <h3 id="schedule-h">Schedule</h3>
        <p className="muted">Set time windows for automatic processing</p>
        <ul className="keymap-rows">
          {settings.schedule_windows.map((w) => (
            <li key={w.id} className="settings-row">
              <span>
                {w.start} → {w.end}
              </span>
              <button type="button" className="btn" aria-label="Remove window" onClick={() => void change("schedule_windows", settings.schedule_windows.filter((x) => x.id !== w.id))}>
                ×
              </button>
            </li>
          ))}
        </ul>
        {adding === null ? (
          <button type="button" className="btn" onClick={() => setAdding({ start: "", end: "" })}>
            Add Window
          </button>
        ) : (
          <div className="settings-row">
            <label>
              From <input type="time" aria-label="From" value={adding.start} onChange={(e) => setAdding({ ...adding, start: e.target.value })} />
            </label>
            <label>
              To <input type="time" aria-label="To" value={adding.end} onChange={(e) => setAdding({ ...adding, end: e.target.value })} />
            </label>
            <button type="button" className="btn" onClick={addWindow}>
              Add
            </button>
            <button type="button" className="btn" onClick={() => setAdding(null)}>
              Cancel
            </button>
          </div>
        )}
      </section>
    </>
  );
}

/** The queue of background jobs, with processing them now and cancelling those that wait. */
function QueueCard({ q }: { q: ReturnType<typeof useWorkQueue> }) {
  const { queue, queueHeading, pending, failed, starting, reasons, processNow, cancelling, setConfirmCancel } = q;
  return (
    <section className="settings-card" aria-labelledby="queue-h">
      <h3 id="queue-h" ref={queueHeading} tabIndex={-1}>Queue</h3>
      <div className="settings-row">
        <button type="button" className="btn" disabled={starting || (pending === 0 && failed === 0)} title={pending === 0 && failed === 0 ? "No pending jobs in queue" : undefined} onClick={() => void processNow()}>
          {starting ? "Starting…" : pending > 0 ? `Process ${pending} pending ${pending === 1 ? "job" : "jobs"} now` : "Process Now"}
        </button>
        {failed > 0 && (
          <button type="button" className="btn" disabled={starting} onClick={() => void processNow()}>
            Retry {failed} failed {failed === 1 ? "job" : "jobs"}
          </button>
        )}
      </div>
      {pending > 0 && reasons && Object.keys(reasons).length > 0 && <p className="muted">{pendingReasonText(reasons)}</p>}
      {pending > 0 && (
        <button type="button" className="btn" disabled={cancelling} title="Permanently cancels every pending job. Jobs already running keep going." onClick={() => setConfirmCancel(true)}>
          {cancelling ? "Cancelling…" : "Cancel Pending"}
        </button>
      )}
      {queue.length === 0 ? <p className="muted">Queue is empty.</p> : <QueueRows jobs={queue} />}
    </section>
  );
}

/** Alerts for watched metrics and the list of every watch. */
function WatchCards({ v }: { v: ReturnType<typeof useWatches> }) {
  const { alertsOn, flipAlerts, watches, loadWatches, removing, removeWatch } = v;
  return (
    <>
      <h3>Watches</h3>
      <section className="settings-card" aria-labelledby="notifications-h">
        <h3 id="notifications-h">Notifications</h3>
        <label>
          <input type="checkbox" role="switch" checked={alertsOn} onChange={(e) => void flipAlerts(e.target.checked)} />
          Notify me outside ORVEN when a watched metric drops
        </label>
        <p className="muted">
          When a metric you are watching drops, ORVEN can tell you with a notification even when the window is closed. It only ever reports a drop, never a rise, and only for the metrics you chose to watch.
        </p>
        {isShell() && <ShellNotifications />}
      </section>
      <section className="settings-card" aria-label="Watch list">
        {watches === null ? (
          <p className="muted">Loading watches…</p>
        ) : !Array.isArray(watches) ? (
          <p className="danger-text">
            {watches.error}{" "}
            <button type="button" className="link-button" onClick={loadWatches}>
              Retry
            </button>
          </p>
        ) : watches.length === 0 ? (
          <>
            <strong>You're not watching anything yet</strong>
            <p className="muted">Turn on Watch from a dataset's data-health history, or a model's champion vs. challenger comparison, to be told when it drops.</p>
          </>
          ) : (
            <>
              <p className="muted">Every metric you are watching, across every project. Removing one stops it from appearing in your activity digest.</p>
              <ul className="keymap-rows">
                {watches.map((w) => (
                  <li key={w.id} className="settings-row">
                    <strong>{w.dataset_name || w.dataset_id}</strong>
                    <span className="muted">{watchKindLabel(w.kind)}</span>
                    <button type="button" className="btn" disabled={removing === w.id} aria-label={`Stop watching ${w.dataset_name || w.dataset_id}`} onClick={() => void removeWatch(w)}>
                      Remove
                    </button>
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>
    </>
  );
}

export function BackgroundTab({ scrollToQueue = false }: { scrollToQueue?: boolean }) {
  const w = useWorkSettings();
  const q = useWorkQueue({ scrollToQueue, powerMode: w.settings.power_mode, settingsFilled: w.filled });
  const v = useWatches();
  const { banner, schedulingNote, setSchedulingNote } = w;
  const { confirmCancel, setConfirmCancel, cancelPending } = q;
  return (
    <div className="settings-stack">
      <p className="muted">ORVEN automatically enriches your data and detects patterns while you work. Configure when and how it runs.</p>
      {banner && (
        <div className="danger-text" role="alert">
          {banner}
        </div>
      )}
      <WorkSettingsCards w={w} />
      <QueueCard q={q} />
      <WatchCards v={v} />
      {confirmCancel && (
        <ConfirmModal
          title="Cancel pending jobs?"
          message="This permanently cancels every pending enrichment job. They will not restart on their own. Jobs already running are not affected and will keep going."
          confirmLabel="Cancel pending jobs"
          danger
          onConfirm={() => void cancelPending()}
          onCancel={() => setConfirmCancel(false)}
        />
      )}
      {schedulingNote && (
        <ConfirmModal
          title="A note on scheduling"
          message="Longer, uninterrupted processing windows produce better results than multiple short ones. Where possible, schedule a single overnight window rather than several short bursts throughout the day. If you need your machine's full performance during a scheduled window, you can pause pattern detection at any time from the Patterns page. If you're on a laptop, staying plugged in during scheduled windows is strongly recommended."
          confirmLabel="Got it"
          onConfirm={() => {
            writeStored(SCHEDULER_POPUP_KEY, "true");
            setSchedulingNote(false);
          }}
          onCancel={() => setSchedulingNote(false)}
        />
      )}
    </div>
  );
}
