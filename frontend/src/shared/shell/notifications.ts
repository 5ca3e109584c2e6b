import { invoke, isShell } from "./bridge";

/** A desktop notification; false outside the shell or when the system did not show it. */
export async function notifyDesktop(title: string, body: string): Promise<boolean> {
  if (!isShell()) return false;
  try {
    const status = await invoke<string>("notify", { title, body });
    return status !== "failed" && status !== "timed_out";
  } catch {
    return false;
  }
}

async function permissionText(cmd: string): Promise<string> {
  if (!isShell()) return "unknown";
  try {
    const v = await invoke<string>(cmd);
    return typeof v === "string" ? v : "unknown";
  } catch {
    return "unknown";
  }
}

export const notificationPermissionState = () => permissionText("notification_permission_state");
export const requestNotificationPermission = () => permissionText("request_notification_permission");

export async function watchAlertsBlocked(): Promise<boolean> {
  if (!isShell()) return false;
  try {
    return (await invoke<boolean>("watch_alerts_blocked")) === true;
  } catch {
    return false;
  }
}
