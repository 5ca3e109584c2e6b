export { AskAboutResult, type AskAboutResultProps } from "./AskAboutResult";
export { attachmentFor, handOverToChat, PENDING_ATTACHMENT_KEY, PENDING_QUESTION_KEY, type AskScope, type PendingAttachment } from "./askAboutHandover";
