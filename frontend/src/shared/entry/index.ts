export { EntryField } from "./EntryField";
export { AddRowsDialog, undoAddition } from "./AddRowsDialog";
export { CorrectionDialog } from "./CorrectionDialog";
export { TypeInDialog } from "./TypeInDialog";
export * from "./entryRules";
