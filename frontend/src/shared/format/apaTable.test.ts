import { describe, expect, it } from "vitest";
import { apaTableHtml, apaTableLatex, apaTableMarkdown, apaTableText, type ApaTable } from "./apaTable";

const TABLE: ApaTable = {
  title: "Table 1",
  citation: "t(18) = 2.10, p = .050",
  columns: ["Group", "M | SD"],
  rows: [
    ["a_1", "5%"],
    ["<b>", 2],
  ],
  note: "Two-sided & exact.",
};

describe("APA table formats", () => {
  it("plain text skips what is missing", () => {
    expect(apaTableText(TABLE)).toBe("Table 1\nt(18) = 2.10, p = .050\nGroup\tM | SD\na_1\t5%\n<b>\t2\nNote. Two-sided & exact.");
    expect(apaTableText({ rows: [[1, null]] })).toBe("1\t");
  });

  it("LaTeX escapes its special characters and is empty without rows", () => {
    const tex = apaTableLatex({ ...TABLE, rows: [["a_1\\b", "5%"]] });
    expect(tex).toContain("a\\_1\\textbackslash{}b & 5\\% \\\\");
    expect(tex).toContain("\\caption{Table 1. t(18) = 2.10, p = .050}");
    expect(tex).toContain("\\multicolumn{2}{l}{\\footnotesize \\textit{Note.} Two-sided \\& exact.}");
    expect(apaTableLatex({ ...TABLE, rows: [] })).toBe("");
  });

  it("Markdown escapes pipes in cells", () => {
    expect(apaTableMarkdown(TABLE)).toBe(
      "**Table 1**\n*t(18) = 2.10, p = .050*\n\n| Group | M \\| SD |\n| --- | --- |\n| a_1 | 5% |\n| <b> | 2 |\n\n*Note.* Two-sided & exact.",
    );
  });

  it("HTML escapes cell text", () => {
    const html = apaTableHtml(TABLE);
    expect(html).toContain("&lt;b&gt;");
    expect(html).not.toContain("<b>");
    expect(html).toContain("Two-sided &amp; exact.");
  });
});
