export { PiiBadge, piiBadgeParts, type PiiFlag } from "./PiiBadge";
