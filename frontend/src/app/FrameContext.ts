import { createContext, useContext } from "react";

export interface ChatAvailability {
  chatDisabled: boolean;
  chatDisabledInfo: unknown;
  chatDisabledChecking: boolean;
}

export interface FrameValue {
  chat: ChatAvailability;
  termsReadOnly: boolean;
  questionSets: boolean;
  switchProject: () => void;
}

export const FrameContext = createContext<FrameValue>({
  chat: { chatDisabled: false, chatDisabledInfo: null, chatDisabledChecking: false },
  termsReadOnly: false,
  questionSets: false,
  switchProject: () => {},
});

export const useFrame = () => useContext(FrameContext);
