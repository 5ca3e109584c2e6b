import { useMemo } from "react";
import { useApiQuery } from "../../shared/api";
import type { ChatMessage } from "./answerRules";
import {
  describedColumn,
  needsDescribe,
  offersOtherColumns,
  otherColumnChips,
  suggestedChips,
  waysToAskAgain,
} from "./followUps";

interface Props {
  message: ChatMessage;
  pageDataset: string | null;
  onSend: (shown: string, wire?: string) => void;
}

function OtherColumns({ message, pageDataset, onSend }: Props) {
  const found = offersOtherColumns(message, pageDataset);
  const dataset = message.answeredDataset || pageDataset;
  const aggregate = found?.aggregate;
  const column = found?.column;
  const wanted = !!aggregate && !!column && !!dataset;
  const byName = { query: { dataset_name: dataset ?? "" } };
  // The offer is a hint under the answer; without the column list it is simply not shown.
  const columns = useApiQuery("/janitor/columns", { params: byName, enabled: wanted, ttlMs: 3000 });
  const describing = wanted && needsDescribe(aggregate);
  // A describe summary that cannot be read offers no other columns.
  const describe = useApiQuery("/describe", { params: byName, enabled: describing, ttlMs: 3000 });
  const listed = columns.data?.columns;
  const summary = describe.data?.columns;
  const describeSettled = !describing || summary !== undefined || describe.error !== null;
  const chips = useMemo(() => {
    if (!aggregate || !column || !listed || !describeSettled) return [];
    const described = describing && summary && !describe.error ? summary.map(describedColumn) : null;
    return otherColumnChips({ aggregate, column }, listed, described);
  }, [aggregate, column, listed, describeSettled, describing, summary, describe.error]);
  if (!found || !chips.length) return null;
  return (
    <div className="chat-other-columns" role="group" aria-label="Not this column?">
      <span className="muted">Not this column?</span>
      {chips.map((c) => (
        <button key={c.text} type="button" className="chip" onClick={() => onSend(c.text, c.wire)}>
          {c.text}
        </button>
      ))}
    </div>
  );
}

/** What an answer offers to ask next. */
export function FollowUps({ message, pageDataset, onSend }: Props) {
  if (message.role !== "assistant" || message.isError) return null;
  const suggested = suggestedChips(message, pageDataset);
  const again = waysToAskAgain(message, pageDataset);
  return (
    <>
      {suggested.length > 0 && (
        <div className="chat-suggested" role="group" aria-label="Suggested questions">
          {suggested.map((q) => (
            <button key={q} type="button" className="chip" onClick={() => onSend(q)}>
              {q}
            </button>
          ))}
        </div>
      )}
      {again.length > 0 && (
        <div className="chat-ask-again" role="group" aria-label="Ways to ask again">
          <span className="muted">Ways to ask again</span>
          {again.map((o) => (
            <button key={o.label + o.question} type="button" onClick={() => onSend(o.question)}>
              {o.label}
            </button>
          ))}
        </div>
      )}
      <OtherColumns message={message} pageDataset={pageDataset} onSend={onSend} />
    </>
  );
}
