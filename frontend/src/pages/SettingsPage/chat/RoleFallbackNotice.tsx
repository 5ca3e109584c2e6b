/** What a model save says of each role's model. */
export type ModelRoles = Record<string, { fell_back?: boolean } | null | undefined>;

const ROLE_NAMES: Record<string, string> = {
  enrichment: "Column descriptions and dataset insights",
  sql: "Answering questions with SQL",
};

/** One line per role that had to run on the chat model. */
export function roleFallbackLines(roles: ModelRoles | null | undefined): string[] {
  if (!roles) return [];
  return Object.entries(roles)
    .filter(([, r]) => r?.fell_back === true)
    .map(([key]) => `${ROLE_NAMES[key] ?? key} runs on the chat model: not enough memory for both.`);
}

export function RoleFallbackNotice({ roles }: { roles: ModelRoles | null | undefined }) {
  const lines = roleFallbackLines(roles);
  if (lines.length === 0) return null;
  return (
    <div className="warning-text" role="note">
      {lines.map((l) => (
        <p key={l}>{l}</p>
      ))}
    </div>
  );
}
