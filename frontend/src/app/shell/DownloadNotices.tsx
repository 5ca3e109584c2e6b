import { useEffect } from "react";
import { isShell } from "../../shared/shell/bridge";
import { revealInFolder } from "../../shared/shell/fileDialog";
import { baseName, OWN_CONFIRMATION_ATTR, registerSaveHandlers } from "../../shared/shell/saveExport";
import { useToast } from "../../shared/toast/ToastContext";

/** The confirmations every save and download shows, registered once by the layout. */
export function DownloadNotices() {
  const { toast } = useToast();
  useEffect(() => {
    const stop = registerSaveHandlers({
      saved: (path) =>
        void toast({
          variant: "success",
          message: `Saved ${baseName(path)}.`,
          action: { label: "Show in folder", onClick: () => void revealInFolder(path) },
        }),
      incomplete: () =>
        void toast({
          variant: "error",
          scope: "app",
          message:
            "That save may be incomplete, so ORVEN downloaded the file again to your Downloads folder. Check both copies before using either.",
        }),
      failure: () =>
        void toast({
          variant: "error",
          scope: "app",
          message: "ORVEN couldn't save to the place you chose, so a copy went to your Downloads folder instead.",
        }),
    });
    if (!isShell()) return stop;
    const onClick = (e: MouseEvent) => {
      const link = (e.target as HTMLElement | null)?.closest?.("a[download]") as HTMLAnchorElement | null;
      if (!link || link.hasAttribute(OWN_CONFIRMATION_ATTR)) return;
      const name = link.getAttribute("download");
      toast({
        variant: "success",
        message: name ? `Saved ${name} to your Downloads folder.` : "Saved your file to your Downloads folder.",
      });
    };
    document.addEventListener("click", onClick, true);
    return () => {
      stop();
      document.removeEventListener("click", onClick, true);
    };
  }, [toast]);
  return null;
}
