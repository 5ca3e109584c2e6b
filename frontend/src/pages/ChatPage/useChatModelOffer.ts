/**
 * After a slow answer, once per page: the offer of a faster model for this hardware, or
 * the notice that the fastest one already runs; and the result of switching.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { api, useApiQuery } from "../../shared/api";
import { usage } from "./useChatDatasets";

export type ChatBanner = { kind: "offer" | "notice" | "result"; text: string; model?: string };

export function useChatModelOffer() {
  const [banner, setBanner] = useState<ChatBanner | null>(null);
  const offered = useRef(false);
  // Without the limits no faster model is offered.
  const limits = useApiQuery("/hardware/limits").data;
  // A question asked before the limits came is judged by them when its answer ends.
  const latest = useRef(limits);
  useEffect(() => {
    latest.current = limits;
  }, [limits]);
  const slowAnswer = useCallback((ms: number, waitedCold: boolean, route: unknown) => {
    if (offered.current || waitedCold || route === "llm_unavailable") return;
    const limits = latest.current;
    const threshold = limits?.slow_answer_offer_seconds ?? 20;
    if (ms < threshold * 1000) return;
    offered.current = true;
    usage("show", limits?.downgrade_model ? "chat_faster_model_offer" : "chat_fastest_model_notice");
    if (!limits?.downgrade_model)
      setBanner({
        kind: "notice",
        text: "That answer took a while. ORVEN is already running its fastest model for this hardware, so there is no faster option to switch to here.",
      });
    else
      setBanner({
        kind: "offer",
        text: `That answer took ${Math.max(1, Math.round(ms / 1000))} seconds. Switch to a faster model for quicker responses?`,
        model: limits.downgrade_model,
      });
  }, []);
  const switchModel = async (model: string) => {
    const name = limits?.downgrade_model_display_name || model;
    try {
      await api.post("/settings/model", { body: { model, source: "auto_recommended" } });
      setBanner({ kind: "result", text: `Switched to ${name}.` });
      usage("accept", "chat_faster_model_offer");
    } catch {
      setBanner({ kind: "result", text: "Couldn't switch models. You can change this in Settings." });
      usage("accept", "chat_faster_model_offer", "error");
    }
  };
  const dismissBanner = () => {
    if (banner) usage("dismiss", `chat_${banner.kind}_banner`);
    setBanner(null);
  };
  /** The faster model's name as the user reads it. */
  const modelName = (model: string) => limits?.downgrade_model_display_name || model;
  return { banner, slowAnswer, switchModel, dismissBanner, modelName };
}
