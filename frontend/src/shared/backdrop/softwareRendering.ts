import { useQuery } from "@tanstack/react-query";
import { queryClient } from "../api";
import { isShell } from "../shell/bridge";
import { shellCommands } from "../shell/commands";
import { isSoftwareRenderer, softwareRendererSeen } from "./backdropGl";

let shellAnswer: Promise<boolean | null> | null = null;

/**
 * Whether the shell's window is drawn by the processor: the shell reads its display's
 * OpenGL renderer, which the web engine does not tell the page. Null when unknown
 * (outside the shell, or a display without OpenGL). Asked once.
 */
export function shellSoftwareRendering(): Promise<boolean | null> {
  if (!isShell()) return Promise.resolve(null);
  shellAnswer ??= shellCommands.graphicsRenderer().then(
    (name) => (typeof name === "string" && name ? isSoftwareRenderer(name) : null),
    () => null,
  );
  return shellAnswer;
}

/**
 * Whether continuous effects are drawn by the processor here. The page's own probe
 * answers at once when its graphics context names a software renderer; the shell's
 * answer, when it comes, wins.
 */
export function useSoftwareRendering(): boolean {
  const shell = useQuery({ queryKey: ["shell", "software-rendering"], queryFn: shellSoftwareRendering, staleTime: Infinity }, queryClient);
  return shell.data ?? softwareRendererSeen();
}

/** For tests: forget the shell's answer. */
export function resetSoftwareRendering(): void {
  shellAnswer = null;
}
