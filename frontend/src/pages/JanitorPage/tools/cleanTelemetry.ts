import { sendUiAction } from "../../../shared/usage";

/** One Clean-page tool action for the page's telemetry (`kind`: submit, click, edit or dismiss). */
export function cleanAction(target: string, kind: "submit" | "click" | "edit" | "dismiss", result = "ok"): void {
  sendUiAction({ action: kind, target, screen: "janitor", result });
}
