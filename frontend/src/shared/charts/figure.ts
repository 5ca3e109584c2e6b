import type { View } from "vega";

/** Failures of copying a figure, worded for the person who pressed the button. */
export class FigureError extends Error {}

/** The drawn chart as a PNG, at twice the export scale and never below 2×, for sharp pasting. */
export async function figurePng(view: View | null | undefined, exportScale = 1): Promise<Blob> {
  if (!view) throw new FigureError("Figure not ready yet.");
  try {
    const canvas = await view.toCanvas(Math.max(2, 2 * exportScale));
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob || blob.size === 0) throw new Error("empty figure");
    return blob;
  } catch {
    throw new FigureError("Could not render the figure.");
  }
}

export function clipboardTakesImages(): boolean {
  return typeof ClipboardItem !== "undefined" && typeof navigator.clipboard?.write === "function";
}

/** Puts the drawn chart on the clipboard as an image. */
export async function copyFigure(view: View | null | undefined, exportScale = 1): Promise<void> {
  if (!view) throw new FigureError("Figure not ready yet.");
  if (!clipboardTakesImages()) throw new FigureError("Clipboard image copy is not available here.");
  const blob = await figurePng(view, exportScale);
  await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
}
