/**
 * The text the grid writes to the clipboard, seen as it is written: the clipboard's
 * write functions are wrapped once for every open sheet page (counted) and put back
 * when the last page goes.
 */
type Listener = (text: string) => void;

interface ClipboardLike {
  writeText?: (text: string) => Promise<void>;
  write?: (items: ClipboardItems) => Promise<void>;
}

const listeners = new Set<Listener>();
let wrapped: { target: ClipboardLike; writeText?: ClipboardLike["writeText"]; write?: ClipboardLike["write"]; own: Set<string> } | null = null;

function tell(text: string) {
  for (const l of listeners) l(text);
}

async function plainTextOf(items: ClipboardItems): Promise<string | null> {
  for (const item of items) {
    if (!item.types.includes("text/plain")) continue;
    const blob = await item.getType("text/plain");
    return await blob.text();
  }
  return null;
}

/** Starts telling `listener` what is written; the returned function stops it. */
export function captureClipboardWrites(listener: Listener, target: ClipboardLike | undefined = typeof navigator !== "undefined" ? navigator.clipboard : undefined): () => void {
  if (!target) return () => undefined;
  listeners.add(listener);
  if (!wrapped) {
    const own = {
      target,
      writeText: target.writeText,
      write: target.write,
      // Functions that came from the prototype are put back by removing the wrapper.
      own: new Set(["writeText", "write"].filter((k) => Object.prototype.hasOwnProperty.call(target, k))),
    };
    wrapped = own;
    if (own.writeText) {
      const original = own.writeText;
      target.writeText = (text: string) => {
        tell(text);
        return original.call(target, text);
      };
    }
    if (own.write) {
      const original = own.write;
      target.write = (items: ClipboardItems) => {
        // What the grid wrote is read aside; the write itself goes on unchanged.
        void plainTextOf(items)
          .then((text) => text !== null && tell(text))
          .catch(() => undefined);
        return original.call(target, items);
      };
    }
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    listeners.delete(listener);
    if (listeners.size === 0 && wrapped) {
      const w = wrapped;
      for (const key of ["writeText", "write"] as const) {
        if (!w[key]) continue;
        if (w.own.has(key)) (w.target as Record<string, unknown>)[key] = w[key];
        else delete (w.target as Record<string, unknown>)[key];
      }
      wrapped = null;
    }
  };
}
