import { recordOf } from "../api/checked";

/** The reply's encoding notice when it carries one. */
export function encodingNotice(reply: unknown): string | null {
  const n = recordOf(reply).encoding_notice;
  return typeof n === "string" && n.trim() !== "" ? n : null;
}

/** "<message>. <notice>" when the reply has a notice, else the message. */
export function withEncodingNotice(message: string, reply: unknown): string {
  const notice = encodingNotice(reply);
  return notice ? `${message}. ${notice}` : message;
}
