export type Channel = "stable" | "test";

export type Command =
  | { kind: "channel"; channel: Channel; confirmation: string }
  | { kind: "unknown"; text: string };

const CHANNEL_COMMANDS: Record<string, { channel: Channel; confirmation: string }> = {
  "/enable-tester-mode": { channel: "test", confirmation: "Tester mode ON: updates now come from the internal t-channel." },
  "/disable-tester-mode": { channel: "stable", confirmation: "Tester mode OFF: updates come from the normal release channel." },
};

/** What the search box's text asks for as a command; null when it is no command at all. */
export function parseCommand(text: string): Command | null {
  const t = text.trim();
  const known = CHANNEL_COMMANDS[t.toLowerCase()];
  if (known) return { kind: "channel", ...known };
  if (t.startsWith("/") && t.length > 1) return { kind: "unknown", text: t };
  return null;
}

export const NOT_IN_DESKTOP_TEXT = "Update channel can only be changed in the desktop app.";

/** What changing the channel ended in: the confirmation, or the error to show. */
export function channelOutcome(wanted: Channel, answer: unknown, confirmation: string): { ok: boolean; text: string } {
  if (answer === wanted) return { ok: true, text: confirmation };
  return { ok: false, text: `Update channel is "${String(answer)}": expected "${wanted}".` };
}
