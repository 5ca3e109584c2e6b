import { inYourData, supportMessage, type ValueDomain } from "./valueSupport";

/** The "In your data" line of an input and, for a value the data barely or never holds, why to be careful. */
export function ValueSupportNote({ domain, value }: { domain: ValueDomain | null | undefined; value: unknown }) {
  const range = inYourData(domain);
  const note = supportMessage(domain, value);
  if (!range && !note) return null;
  return (
    <div className="value-support">
      {range && <div className="value-support-range">{range}</div>}
      {note && (
        <div className="value-support-note" role="note">
          {note}
        </div>
      )}
    </div>
  );
}
