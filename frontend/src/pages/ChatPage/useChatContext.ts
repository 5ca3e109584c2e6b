/**
 * What each row of the dataset stands for: asked once per dataset until it has a summary,
 * and the user's answer saved as that summary.
 */
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { api, ApiError, useApiQuery } from "../../shared/api";
import type { ChatMessage } from "./answerRules";
import { newId } from "./transcript";

export function useChatContext(
  dataset: string | null,
  setMessages: Dispatch<SetStateAction<ChatMessage[]>>,
  update: (fn: (list: ChatMessage[]) => ChatMessage[]) => void,
) {
  const [contextAnswer, setContextAnswer] = useState("");
  // Without the check chat simply does not ask; answers work the same.
  const check = useApiQuery("/chat/should-clarify", { params: { query: { dataset_name: dataset ?? "" } }, enabled: !!dataset }).data;
  const asked = check?.should_clarify ? check.question : null;
  useEffect(() => {
    if (!asked) return;
    setMessages((list) => [
      { id: newId(), role: "assistant", content: asked, is_clarifying_question: true },
      ...list.filter((m) => !m.is_clarifying_question),
    ]);
  }, [asked, setMessages]);

  const saveContext = async () => {
    const summary = contextAnswer.trim();
    if (!summary || !dataset) return;
    try {
      await api.patch("/janitor/summary", { body: { dataset_name: dataset, summary } });
      setContextAnswer("");
      update((list) => [...list.filter((m) => !m.is_clarifying_question), { id: newId(), role: "assistant", content: "Thanks. I'll use that context going forward." }]);
    } catch (e) {
      const reached = !(e instanceof ApiError) || e.status !== 0;
      update((list) => [
        ...list,
        { id: newId(), role: "assistant", content: reached ? "That didn't save. Try answering again." : "Couldn't reach ORVEN, so that wasn't saved. Try again." },
      ]);
    }
  };

  return { contextAnswer, setContextAnswer, saveContext };
}
