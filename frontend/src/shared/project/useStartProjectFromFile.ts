import { startTransition, useCallback, useRef } from "react";
import { useNavigate } from "react-router";
import { api, describeError, invalidateApiCache } from "../api";
import { useEngineSetup } from "../setup/OllamaSetupContext";
import { isShell } from "../shell/bridge";
import { useToast } from "../toast/ToastContext";
import { acceptList, formatListText, isAcceptedDataFile, unsupportedFormatMessage } from "../upload/formats";
import { deliverFiles } from "../upload/handOver";
import { pickDataFile } from "../upload/nativeFiles";
import { projectNameFromFile } from "./projectNameFromFile";

export const SETUP_GATED_TEXT = "ORVEN is still setting up its engine. You can add your file as soon as it finishes.";
export const FILE_UNREADABLE_TEXT = "That file could not be read from disk. Nothing was imported.";

/** The browser's file picker; resolves with the chosen files, or none when cancelled. */
function pickInBrowser(): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.accept = acceptList();
    input.style.display = "none";
    const done = (files: File[]) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener("change", () => done([...(input.files ?? [])]));
    input.addEventListener("cancel", () => done([]));
    document.body.appendChild(input);
    input.click();
  });
}

const createProject = (name: string) => api.post("/projects", { body: { name } });

/**
 * "Upload your own data": picks a file, makes a project named after it and
 * hands the file to that project's upload page.
 */
export function useStartProjectFromFile(setActiveProject?: (p: { id: string; name?: string }) => void): () => Promise<void> {
  const engine = useEngineSetup();
  const { toast } = useToast();
  const navigate = useNavigate();
  const running = useRef(false);
  const gated = engine.uploadGated;

  return useCallback(async () => {
    if (gated) {
      toast({ variant: "info", message: SETUP_GATED_TEXT });
      return;
    }
    if (running.current) return;
    running.current = true;
    try {
      let picked: File[];
      try {
        if (isShell()) {
          const file = await pickDataFile();
          picked = file ? [file] : [];
        } else {
          picked = await pickInBrowser();
        }
      } catch {
        toast({ variant: "error", message: FILE_UNREADABLE_TEXT });
        return;
      }
      if (picked.length === 0) return;
      const files = picked.filter((f) => isAcceptedDataFile(f.name));
      if (files.length === 0) {
        toast({
          variant: "error",
          message: unsupportedFormatMessage(picked.map((f) => f.name), `ORVEN reads ${formatListText()} files. Nothing was imported.`),
        });
        return;
      }
      let project: Awaited<ReturnType<typeof createProject>> | undefined;
      try {
        project = await createProject(projectNameFromFile(files[0].name));
      } catch (e) {
        toast({ variant: "error", message: describeError(e, "Could not create the project.") });
        return;
      }
      if (!project?.id) {
        toast({ variant: "error", message: "Could not create the project." });
        return;
      }
      invalidateApiCache("/projects");
      deliverFiles(files);
      const opened = project;
      startTransition(() => {
        void navigate("/");
        setActiveProject?.(opened);
      });
    } finally {
      running.current = false;
    }
  }, [gated, toast, navigate, setActiveProject]);
}
