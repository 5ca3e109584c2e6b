export { PreviewPanel, type PreviewProps } from "./PreviewPanel";
export { codedColumnsNote } from "./codedColumns";
