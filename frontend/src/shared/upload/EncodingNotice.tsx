import { encodingNotice } from "./encodingNotice";

/** The encoding notice of a reply as a status line; nothing without one. */
export function EncodingNotice({ reply }: { reply: unknown }) {
  const notice = encodingNotice(reply);
  if (!notice) return null;
  return (
    <p className="encoding-notice" role="status">
      {notice}
    </p>
  );
}
