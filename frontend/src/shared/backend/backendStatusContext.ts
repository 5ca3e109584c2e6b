import { createContext, useContext } from "react";

export type BackendStatus = "unknown" | "ok" | "error";

export interface BackendExitRecord {
  code: number | null;
  duringBoot?: boolean;
  signal?: number | null;
  signalName?: string | null;
  autoRestart?: boolean;
  restartFailed?: boolean;
  restartTimedOut?: boolean;
  giveUp?: boolean;
}

export interface BootState {
  booting: boolean;
  busy: boolean;
  recheckHealth: () => void;
}

export interface BackendExitValue {
  backendExited: BackendExitRecord | null;
  onBackendRestart: () => void;
}

export interface GpuCorrection {
  action?: string;
  message?: string;
}

const noop = () => {};

export const BackendStatusContext = createContext<BackendStatus>("unknown");
export const GpuCorrectionContext = createContext<GpuCorrection | null>(null);
export const BackendExitContext = createContext<BackendExitValue>({ backendExited: null, onBackendRestart: noop });
export const BootStateContext = createContext<BootState>({ booting: false, busy: false, recheckHealth: noop });
export const EngineAvailableContext = createContext(true);

export const useBackendStatus = () => useContext(BackendStatusContext);
export const useGpuCorrection = () => useContext(GpuCorrectionContext);
export const useBackendExit = () => useContext(BackendExitContext);
export const useBootState = () => useContext(BootStateContext);
export const useEngineAvailable = () => useContext(EngineAvailableContext);
