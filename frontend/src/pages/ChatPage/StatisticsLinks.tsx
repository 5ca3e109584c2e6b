import { useNavigate } from "react-router";
import type { ChatMessage } from "./answerRules";
import { isRecord } from "../../shared/api/checked";
import { driversLink, statisticsOfferState } from "./statisticsLinks";

/** The Statistics offer and the Factor Finder link under an answer. */
export function StatisticsLinks({ message, pageDatasetId }: { message: ChatMessage; pageDatasetId: string | null }) {
  const navigate = useNavigate();
  const offer = isRecord(message.statisticsOffer) ? message.statisticsOffer : null;
  const drivers = driversLink(message.driversTarget, pageDatasetId);
  if (message.isStreaming || (!offer && !drivers)) return null;
  return (
    <div className="chat-statistics-links">
      {offer && (
        <p>
          To compare groups while accounting for other variables, run this in Statistics.{" "}
          <button type="button" onClick={() => navigate("/describe", { state: statisticsOfferState(offer.prefill) })}>
            Run this in Statistics
          </button>
        </p>
      )}
      {drivers?.kind === "other" && <p className="muted">This answer was about a different dataset than the one open now, so Factor Finder is not linked here.</p>}
      {drivers?.kind === "link" && (
        <p>
          Factor Finder ranks the same outcome with its own measure.{" "}
          <button type="button" className="link" onClick={() => navigate("/factors", { state: { tab: "factors", target: drivers.column } })}>
            {drivers.text}
          </button>
        </p>
      )}
    </div>
  );
}
