import { useState } from "react";
import { Banner } from "../components/Banner";
import { GhostButton } from "../components/Buttons";

/** Marks something recorded before the dataset was last replaced with a new file. */
export function CarriedFromRefreshNotice({ what, dropLabel, onDrop }: { what: string; dropLabel?: string; onDrop?: () => void }) {
  const [hidden, setHidden] = useState(false);
  if (hidden) return null;
  return (
    <Banner variant="warning" onDismiss={() => setHidden(true)} action={onDrop && dropLabel ? <GhostButton onClick={onDrop}>{dropLabel}</GhostButton> : undefined}>
      <strong>Carried over from before your last refresh</strong>
      <p>{what} was recorded before this dataset was last replaced with a new file. ORVEN kept it so it would not be silently lost, but it has not been checked against the new data.</p>
    </Banner>
  );
}
