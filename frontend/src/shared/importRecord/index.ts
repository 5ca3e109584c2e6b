export { ImportRecordSection, ImportAlertRow, importRecordLines, type ImportRecord, type ImportAlert } from "./ImportRecordSection";
