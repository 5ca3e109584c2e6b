/** The row-number notice of a ranking or chart that left such columns out. */
export function rowNumberNotice(labels: string[], noun = "chart"): string | null {
  if (labels.length === 0) return null;
  const n = labels.length;
  return `${n} ${n === 1 ? "column" : "columns"} left out of this ${noun} because ${n === 1 ? "it looks" : "they look"} like a plain row number (${labels.join(", ")}). A row position is not something a person can act on, even when ORVEN's model relies on it.`;
}

/** The outcome re-check notice: its notes, or a warning that the check could not run. */
export function outcomeRecheckNotice(notes: string[], checked: boolean, noun = "ranking"): string[] {
  if (notes.length > 0) return notes;
  if (!checked) {
    return [
      `ORVEN could not re-read this dataset to check whether any of these columns restates the outcome, so treat this ${noun} as unchecked on that point.`,
    ];
  }
  return [];
}

export const PENDING_QUESTION_KEY = "orven-pending-question";

/** Hands a "what drives it" question to chat. */
export function askChatWhatDrives(outcomeLabel: string): string {
  const question = `What drives ${outcomeLabel}?`;
  try {
    sessionStorage.setItem(PENDING_QUESTION_KEY, question);
  } catch {
    /* chat simply opens without the question */
  }
  return question;
}
