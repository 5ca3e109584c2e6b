/** What usage data holds and what it never holds: asked about at first start and shown again in the privacy settings. */

export const WOULD_RECEIVE = [
  "How ORVEN runs on your hardware (timings, memory, crashes)",
  "Which features you use: never their contents",
  "Dataset sizes as ranges (never the contents)",
];
export const NEVER_RECEIVE = [
  "Cell values, column names, dataset or file names",
  "Your questions or ORVEN's answers",
  "Your name, email or institution",
];
export const IP_ADDRESS_NOTE = "Any connection to our servers also shows us your IP address, as the Privacy Policy explains.";

/** The two lists of what usage data holds, shared with the privacy settings. */
export function UsageDataLists() {
  return (
    <div className="consent-lists">
      <div>
        <h3>What we'd receive</h3>
        <ul>
          {WOULD_RECEIVE.map((t) => (
            <li key={t}>{t}</li>
          ))}
        </ul>
      </div>
      <div>
        <h3>What we never receive</h3>
        <ul>
          {NEVER_RECEIVE.map((t) => (
            <li key={t}>{t}</li>
          ))}
        </ul>
      </div>
    </div>
  );
}
