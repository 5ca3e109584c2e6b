import { useEffect } from "react";
import { sendDemoPickerShown } from "../usage";

/** Reports once each time the demo picker comes into view. */
export function useDemoPickerShown(shown: boolean, hasProjects: boolean, demoCount: number): void {
  useEffect(() => {
    if (shown) sendDemoPickerShown(hasProjects, demoCount);
    // Only the picker appearing counts; a changed count while it is open is not a new showing.
  }, [shown]); // eslint-disable-line react-hooks/exhaustive-deps
}
