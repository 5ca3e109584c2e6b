import { describe, expect, it } from "vitest";
import { errorText, shortenErrorText } from "./apiError";
import { describeError, ENGINE_UNREACHABLE_TEXT } from "./errorMessages";

describe("errorText", () => {
  it.each([
    [{ detail: [{ msg: "field required" }, { msg: "not a number" }] }, "field required; not a number"],
    [{ detail: "Dataset not found" }, "Dataset not found"],
    [{ detail: { reason: "busy", error: "e" } }, "busy"],
    [{ detail: { error: "e", message: "m" } }, "e"],
    [{ detail: { message: "m" } }, "m"],
    [{ detail: "", error: "top" }, "top"],
    [{ error: { message: "nested" } }, "nested"],
    [{ detail: [] }, "Something went wrong."],
    [null, "Something went wrong."],
    ["plain", "Something went wrong."],
  ])("%j gives %s", (body, text) => {
    expect(errorText(body)).toBe(text);
  });

  it("uses the caller's fallback", () => {
    expect(errorText({}, "Save failed.")).toBe("Save failed.");
  });
});

describe("shortenErrorText", () => {
  const sentence = "This sentence is plain prose about the problem. ";
  it.each([
    ["short text stays", "a".repeat(300), "a".repeat(300)],
    ["technical text is cut hard", "x ".repeat(150) + "a_b c_d e_f g_h i_j", ("x ".repeat(150) + "a_b c_d e_f g_h i_j").slice(0, 300) + "..."],
    ["many commas are technical", ",".repeat(20) + "a".repeat(300), (",".repeat(20) + "a".repeat(300)).slice(0, 300) + "..."],
    ["medium prose stays", sentence.repeat(12).trim(), sentence.repeat(12).trim()],
    ["long prose ends at a sentence", sentence.repeat(20), sentence.repeat(20).slice(0, 800).slice(0, sentence.repeat(20).slice(0, 800).lastIndexOf(". ") + 1)],
    ["long prose without sentences is cut", "w".repeat(900), "w".repeat(800) + "..."],
  ])("%s", (_name, input, expected) => {
    expect(shortenErrorText(input)).toBe(expected);
  });

  it("leaves non-texts alone", () => {
    expect(shortenErrorText(42)).toBe(42);
  });
});

describe("describeError", () => {
  it.each([
    [new TypeError("Failed to fetch"), ENGINE_UNREACHABLE_TEXT],
    [new DOMException("The operation was aborted.", "AbortError"), "fallback"],
    [new Error("Bad column"), "Bad column"],
    ["odd", "fallback"],
  ])("%s", (error, text) => {
    expect(describeError(error, "fallback")).toBe(text);
  });
});
