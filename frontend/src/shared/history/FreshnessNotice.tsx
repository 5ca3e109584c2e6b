import { Banner } from "../components/Banner";
import { SecondaryButton } from "../components/Buttons";
import { relativeTime } from "../format/dates";
import { changeWords, isStale } from "./freshness";
import type { LastChange } from "./useDatasetStaleness";

/** Shown when a result was computed before the data last changed. */
export function FreshnessNotice({ computedAt, lastChange, onRefresh }: { computedAt: string | null | undefined; lastChange: LastChange | null | undefined; onRefresh?: () => void }) {
  if (!lastChange || !isStale(computedAt, lastChange.applied_at)) return null;
  return (
    <Banner variant="info" action={onRefresh ? <SecondaryButton size="sm" onClick={onRefresh}>Refresh</SecondaryButton> : undefined}>
      Data has changed since this was computed: {changeWords(lastChange.sentence)} ({relativeTime(lastChange.applied_at)})
    </Banner>
  );
}
