/** Picks one of the lines for the hour; the hour modulo 3 chooses among several. */
function lineFor(date: Date): string {
  const h = date.getHours();
  const day = date.getDay();
  const friday = day === 5;
  const weekend = day === 0 || day === 6;
  const pick = (lines: string[]) => lines[h % lines.length];
  if (h >= 22 || h < 5) return pick(["Working late?", "It's getting late.", "Burning the midnight oil."]);
  if (h < 8) return pick(["You're up early.", "Early start.", "Morning."]);
  if (h < 12) return friday ? "Happy Friday." : "Good morning.";
  if (h < 17) return weekend ? "Enjoy your weekend." : "Good afternoon.";
  if (friday) return "Happy Friday.";
  return weekend ? "Enjoy your weekend." : "Good evening.";
}

/** The greeting by local hour and weekday, with the first word of the user's name before its final mark. */
export function greeting(date: Date, username: string | null | undefined): string {
  const line = lineFor(date);
  const first = (username ?? "").trim().split(/\s+/)[0] ?? "";
  if (!first) return line;
  return `${line.slice(0, -1)}, ${first}${line.slice(-1)}`;
}

export const USERNAME_KEY = "orven-username";
