export { DemoCard, demoCredit, demoShape, DEMO_BUSY_TEXT, DEMO_QUIRKS_TEXT } from "./DemoCard";
export { DemoGrid } from "./DemoGrid";
export { demoDisplayName, isDemoProjectName } from "./demoNames";
export { chooseLevel, type DemoLevel, type DemoLevelInfo, type DemoManifest, type DemoType } from "./demoTypes";
export { loadDemoManifest } from "./loadDemoManifest";
export { useDemoPickerShown } from "./useDemoPickerShown";
export { useDemoLibrary, type DemoLibrary } from "./useDemoLibrary";
export { DEMO_TEXTS, seedDemo, storePinnedQuestions, useDemoSeed } from "./useDemoSeed";
export { waitForJob } from "../jobs/waitForJob";
