import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { renderMarkdown } from "./markdown";

const html = (md: string, onOpenDoc?: (id: string) => void) =>
  render(<div data-testid="doc">{renderMarkdown(md, { onOpenDoc })}</div>).getByTestId("doc").innerHTML;

describe("the legal documents' Markdown becomes elements", () => {
  it.each([
    ["a heading one level below the dialog title", "# Terms", "<h2>Terms</h2>"],
    ["deep headings stop at h6", "##### Five\n###### Six", "<h6>Five</h6><h6>Six</h6>"],
    ["a rule of dashes or stars, any length", "---\n\n*****", "<hr><hr>"],
    ["paragraph lines are joined", "one\ntwo\n\nthree", "<p>one two</p><p>three</p>"],
    ["quote lines are joined", "> careful\n> now", "<blockquote><p>careful now</p></blockquote>"],
    ["unordered list with a continuation line", "- a\n  more\n* b", "<ul><li>a more</li><li>b</li></ul>"],
    ["ordered list keeps its start", "3. c\n4. d", '<ol start="3"><li>c</li><li>d</li></ol>'],
    [
      "pipe table",
      "| A | B |\n|---|:-:|\n| 1 | **2** |",
      "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td><strong>2</strong></td></tr></tbody></table>",
    ],
    ["a line with a pipe but no separator is text", "a | b\nc", "<p>a | b c</p>"],
    ["bold, code and emphasis", "**b** `c *d*` *e*", "<p><strong>b</strong> <code>c *d*</code> <em>e</em></p>"],
    ["a web link shows its address, not clickable", "[site](https://x.org/a)", "<p>site (https://x.org/a)</p>"],
    ["other links show their text only", "[x](javascript:void0) [y](../etc/passwd.md) [z](Other.md) [w](mailto:a@b.c)", "<p>x y z w</p>"],
    ["tags are text", "<script>alert(1)</script> <b>x</b>", "<p>&lt;script&gt;alert(1)&lt;/script&gt; &lt;b&gt;x&lt;/b&gt;</p>"],
  ])("%s", (_, md, expected) => {
    expect(html(md)).toBe(expected);
  });

  it("a link to another document opens it in place", async () => {
    const open = vi.fn();
    render(<div>{renderMarkdown("See the [Privacy Policy](privacy-policy.md).", { onOpenDoc: open })}</div>);
    await userEvent.click(screen.getByRole("button", { name: "Privacy Policy" }));
    expect(open).toHaveBeenCalledWith("privacy-policy");
    expect(document.querySelector("script")).toBeNull();
  });
});
