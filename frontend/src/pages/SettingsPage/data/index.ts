export { useJobPoller, IDLE_JOB, LOST_CONTACT_TEXT, TOO_LONG_TEXT, type JobState } from "./jobPoller";
export { JobBlock } from "./JobBlock";
export { SavedPathLine } from "./SavedPathLine";
export { fileToBackendPath, type ChosenFile } from "./fileToBackendPath";
