import { describe, expect, it } from "vitest";
import { inYourData, inputStep, snapValue, supportMessage, supportNumber, supportOf, showsAsRadios, type ValueDomain } from "./valueSupport";

const hist = { min_count: 5, edges: [0, 25, 50, 75, 100], counts: [40, 3, 30, 20] };
const num: ValueDomain = { type: "number", min: 0, max: 100, p1: 1, p99: 99, outlier_capped: false, support: hist };
const capped: ValueDomain = { type: "number", min: -40, max: 900, p1: 2.5, p99: 97.12345, outlier_capped: true };
const cat: ValueDomain = {
  type: "categorical",
  levels: [
    { value: "north", label: "North", count: 50 },
    { value: "east", label: "East", count: 2 },
  ],
  support: { min_count: 5, edges: [], counts: [] },
};

describe("the In your data line", () => {
  it.each<[string, ValueDomain | null, string | null]>([
    ["numbers from min to max", num, "In your data: 0 to 100"],
    ["percentiles with both tails beyond them", capped, "In your data: 2.5 to 97.12 (a few values reach as low as -40 and as high as 900)"],
    ["only the high tail", { ...capped, min: 2.5 }, "In your data: 2.5 to 97.12 (a few values reach as high as 900)"],
    ["only the low tail", { ...capped, max: 97.12345 }, "In your data: 2.5 to 97.12 (a few values reach as low as -40)"],
    ["a single value", { type: "integer", min: 4, max: 4 }, "In your data: always 4"],
    ["levels by label", cat, "In your data: North, East"],
    ["no range known", { type: "number" }, null],
    ["no domain", null, null],
  ])("%s", (_, d, text) => expect(inYourData(d)).toBe(text));

  it("prints integers whole and other numbers with 4 significant digits", () => {
    expect([supportNumber(12), supportNumber(0.000123456), supportNumber(1234.5678)]).toEqual(["12", "0.0001235", "1235"]);
  });
});

describe("support of a typed value", () => {
  it.each<[string, ValueDomain, unknown, string]>([
    ["inside a full bin", num, 10, "inside"],
    ["a thin bin", num, 30, "sparse"],
    ["above the maximum", num, 101, "outside"],
    ["below the minimum", num, -0.5, "outside"],
    ["the maximum itself falls in the last bin", num, 100, "inside"],
    ["a typed text number", num, "30", "sparse"],
    ["a known level", cat, "north", "inside"],
    ["a level by its label", cat, "North", "inside"],
    ["a rare level", cat, "east", "sparse"],
    ["an unknown level", cat, "west", "outside"],
    ["an empty field", num, "", "inside"],
  ])("%s", (_, d, v, expected) => expect(supportOf(d, v)).toBe(expected));

  it("names the range in the outside note, and leaves the brackets out without one", () => {
    expect(supportMessage(num, 150)).toBe(
      "This is outside anything in your data (0 to 100): the result here is a guess, not something your data supports.",
    );
    expect(supportMessage({ type: "categorical", levels: [] , min: null }, "x")).toBeNull();
    expect(supportMessage({ type: "number", min: 0, max: 1, p1: null }, 5)).toContain("(0 to 1)");
    expect(supportMessage(num, 30)).toBe(
      "Your data has almost no runs near this value: the result here is far less reliable than the rest of the range.",
    );
    expect(supportMessage(num, 10)).toBeNull();
  });
});

describe("steps, snapping and radios", () => {
  it.each<[string, ValueDomain | null, number | "any"]>([
    ["its own step", { type: "number", step: 0.5, min: 0, max: 10 }, 0.5],
    ["integers step by one", { type: "integer", min: 0, max: 1000 }, 1],
    ["a hundredth of the range", { type: "number", min: 0, max: 50 }, 0.5],
    ["any without a range", { type: "number" }, "any"],
    ["any without a domain", null, "any"],
  ])("%s", (_, d, step) => expect(inputStep(d)).toBe(step));

  it("snaps integers and leaves other numbers", () => {
    expect(snapValue({ type: "integer" }, 2.6)).toBe(3);
    expect(snapValue({ type: "number" }, 2.6)).toBe(2.6);
  });

  it("shows two or more levels as radios", () => {
    expect(showsAsRadios(cat)).toBe(true);
    expect(showsAsRadios({ type: "categorical", levels: [{ value: "a" }] })).toBe(false);
    expect(showsAsRadios({ type: "boolean", levels: [{ value: 1, label: "true" }, { value: 0, label: "false" }] })).toBe(true);
  });
});
