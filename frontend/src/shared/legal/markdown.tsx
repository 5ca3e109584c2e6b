import { createElement, Fragment, type ReactNode } from "react";

/**
 * The legal documents' Markdown, turned into React elements. Nothing is ever
 * handed to the page as HTML: every piece of text becomes a text node, so a
 * tag in a document shows as the characters it is.
 */

export type Block =
  | { kind: "heading"; level: number; text: string }
  | { kind: "rule" }
  | { kind: "table"; header: string[]; rows: string[][] }
  | { kind: "quote"; text: string }
  | { kind: "list"; ordered: boolean; start: number; items: string[] }
  | { kind: "paragraph"; text: string };

const HEADING = /^(#{1,6})\s+(.*?)\s*#*\s*$/;
const RULE = /^\s*(\*{3,}|-{3,})\s*$/;
const TABLE_SEPARATOR = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;
const UNORDERED = /^\s*[-*]\s+(.*)$/;
const ORDERED = /^\s*(\d+)\.\s+(.*)$/;
const QUOTE = /^\s*>\s?(.*)$/;

function cells(line: string): string[] {
  let s = line.trim();
  if (s.startsWith("|")) s = s.slice(1);
  if (s.endsWith("|")) s = s.slice(0, -1);
  return s.split("|").map((c) => c.trim());
}

function startsBlock(line: string, next: string | undefined): boolean {
  return (
    HEADING.test(line) ||
    RULE.test(line) ||
    QUOTE.test(line) ||
    UNORDERED.test(line) ||
    ORDERED.test(line) ||
    (line.includes("|") && next !== undefined && TABLE_SEPARATOR.test(next) && next.includes("-"))
  );
}

/** Splits a document into its blocks. */
export function parseBlocks(markdown: string): Block[] {
  const lines = markdown.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (line.trim() === "") {
      i += 1;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1].length, text: heading[2] });
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: "rule" });
      i += 1;
      continue;
    }
    const next = lines[i + 1];
    if (line.includes("|") && next !== undefined && TABLE_SEPARATOR.test(next) && next.includes("-")) {
      const header = cells(line);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i].includes("|") && lines[i].trim() !== "") {
        rows.push(cells(lines[i]));
        i += 1;
      }
      blocks.push({ kind: "table", header, rows });
      continue;
    }
    if (QUOTE.test(line)) {
      const parts: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i])) {
        parts.push(QUOTE.exec(lines[i])![1].trim());
        i += 1;
      }
      blocks.push({ kind: "quote", text: parts.filter(Boolean).join(" ") });
      continue;
    }
    const ordered = ORDERED.exec(line);
    if (ordered || UNORDERED.test(line)) {
      const pattern = ordered ? ORDERED : UNORDERED;
      const items: string[] = [];
      while (i < lines.length) {
        const l = lines[i];
        const m = pattern.exec(l);
        if (m) {
          items.push((ordered ? m[2] : m[1]).trim());
        } else if (items.length > 0 && /^\s+\S/.test(l) && !ORDERED.test(l) && !UNORDERED.test(l)) {
          // An indented line carries on the item above it.
          items[items.length - 1] += ` ${l.trim()}`;
        } else {
          break;
        }
        i += 1;
      }
      blocks.push({ kind: "list", ordered: Boolean(ordered), start: ordered ? Number(ordered[1]) : 1, items });
      continue;
    }
    const parts: string[] = [];
    while (i < lines.length && lines[i].trim() !== "" && (parts.length === 0 || !startsBlock(lines[i], lines[i + 1]))) {
      parts.push(lines[i].trim());
      i += 1;
    }
    blocks.push({ kind: "paragraph", text: parts.join(" ") });
  }
  return blocks;
}

/** A link to another legal document: a plain name of lower-case letters, digits and "-" ending in ".md". */
export const DOC_LINK = /^([a-z0-9-]+)\.md$/;
const WEB_LINK = /^https?:\/\//i;

const INLINE: { kind: "code" | "strong" | "em" | "link"; re: RegExp }[] = [
  { kind: "code", re: /`([^`]+)`/ },
  { kind: "strong", re: /\*\*(.+?)\*\*/ },
  { kind: "link", re: /\[([^\]]+)\]\(([^)\s]*)\)/ },
  { kind: "em", re: /\*([^*]+)\*/ },
];

export interface InlineOptions {
  onOpenDoc?: (id: string) => void;
}

/** Bold, code, emphasis and links inside a line of text. */
export function renderInline(text: string, options: InlineOptions = {}, keyPrefix = "i"): ReactNode[] {
  const out: ReactNode[] = [];
  let rest = text;
  let n = 0;
  while (rest.length > 0) {
    let best: { kind: (typeof INLINE)[number]["kind"]; m: RegExpExecArray } | null = null;
    for (const { kind, re } of INLINE) {
      const m = re.exec(rest);
      if (m && (best === null || m.index < best.m.index)) best = { kind, m };
    }
    if (!best) {
      out.push(rest);
      break;
    }
    const { kind, m } = best;
    if (m.index > 0) out.push(rest.slice(0, m.index));
    const key = `${keyPrefix}-${n++}`;
    if (kind === "code") out.push(<code key={key}>{m[1]}</code>);
    else if (kind === "strong") out.push(<strong key={key}>{renderInline(m[1], options, key)}</strong>);
    else if (kind === "em") out.push(<em key={key}>{renderInline(m[1], options, key)}</em>);
    else out.push(<Fragment key={key}>{renderLink(m[1], m[2], options)}</Fragment>);
    rest = rest.slice(m.index + m[0].length);
  }
  return out;
}

function renderLink(label: string, href: string, { onOpenDoc }: InlineOptions): ReactNode {
  const doc = DOC_LINK.exec(href);
  if (doc && onOpenDoc) {
    return (
      <button type="button" className="link-button" onClick={() => onOpenDoc(doc[1])}>
        {label}
      </button>
    );
  }
  // Web addresses are shown, never followed from inside the app.
  if (WEB_LINK.test(href)) return `${label} (${href})`;
  return label;
}

/** A document's blocks as elements; headings sit one level below the dialog's own title. */
export function renderMarkdown(markdown: string, options: InlineOptions = {}): ReactNode[] {
  return parseBlocks(markdown).map((b, i) => {
    const key = `b${i}`;
    switch (b.kind) {
      case "heading":
        return createElement(`h${Math.min(b.level + 1, 6)}`, { key }, renderInline(b.text, options, key));
      case "rule":
        return <hr key={key} />;
      case "table":
        return (
          <table key={key}>
            <thead>
              <tr>
                {b.header.map((c, j) => (
                  <th key={j}>{renderInline(c, options, `${key}h${j}`)}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {b.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((c, j) => (
                    <td key={j}>{renderInline(c, options, `${key}r${r}c${j}`)}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        );
      case "quote":
        return (
          <blockquote key={key}>
            <p>{renderInline(b.text, options, key)}</p>
          </blockquote>
        );
      case "list": {
        const items = b.items.map((item, j) => <li key={j}>{renderInline(item, options, `${key}l${j}`)}</li>);
        return b.ordered ? (
          <ol key={key} start={b.start === 1 ? undefined : b.start}>
            {items}
          </ol>
        ) : (
          <ul key={key}>{items}</ul>
        );
      }
      default:
        return <p key={key}>{renderInline(b.text, options, key)}</p>;
    }
  });
}
