import { invoke } from "./bridge";

/** The shell's commands the frame calls, with the arguments the shell reads. */
export interface UpdateInfo {
  version: string;
  notes?: string | null;
  pubDate?: string | null;
}

export interface InFlightItem {
  label: string;
  count: number;
}

export interface AppIdentity {
  identifier: string;
  product_name: string;
  data_dir: string;
}

export const shellCommands = {
  checkForUpdate: () => invoke<UpdateInfo | null>("check_for_update"),
  installUpdate: () => invoke<null>("install_update"),
  getUpdateChannel: () => invoke<"stable" | "test">("get_update_channel"),
  setUpdateChannel: (channel: "stable" | "test") => invoke<string>("set_update_channel", { channel }),
  restartBackend: () => invoke<null>("restart_backend"),
  requestQuit: () => invoke<null>("request_quit"),
  quitCancelled: () => invoke<null>("quit_cancelled"),
  confirmedClose: () => invoke<null>("confirmed_close"),
  takePendingQuitPrompt: () => invoke<InFlightItem[] | null>("take_pending_quit_prompt"),
  appIdentity: () => invoke<AppIdentity>("app_identity"),
  setProgress: (progress: number, state: string | null) => invoke<null>("set_progress", { progress, state }),
  takePendingMenuRoute: () => invoke<string | null>("take_pending_menu_route"),
  graphicsRenderer: () => invoke<string | null>("graphics_renderer"),
  startOllama: (numThreads: number, intelGpu: boolean, numGpu: number) =>
    invoke<string | Record<string, unknown>>("start_ollama", { numThreads, intelGpu, numGpu }),
};
