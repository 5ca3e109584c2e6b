import { afterEach } from "vitest";

// The chart library takes a good part of a second to load in every test file that imports it.
// A file whose screens never draw one of its charts stands it in with these parts:
//   vi.mock("recharts", () => import("<path to>/test/noCharts"));
// Drawing any of them fails the test that did, so a screen that comes to draw a chart is
// noticed, and that file takes the library back (its charts are then what it tests).

let drawn: string | null = null;

afterEach(() => {
  const part = drawn;
  drawn = null;
  if (part) throw new Error(`A screen drew the chart part ${part}, in a test file that stands the chart library in (test/noCharts.ts): import the library there.`);
});

function part(name: string) {
  const Part = (): null => {
    drawn ??= name;
    return null;
  };
  Part.displayName = name;
  return Part;
}

export const Bar = part("Bar");
export const BarChart = part("BarChart");
export const CartesianGrid = part("CartesianGrid");
export const Cell = part("Cell");
export const ErrorBar = part("ErrorBar");
export const Legend = part("Legend");
export const Line = part("Line");
export const LineChart = part("LineChart");
export const ReferenceLine = part("ReferenceLine");
export const ResponsiveContainer = part("ResponsiveContainer");
export const Scatter = part("Scatter");
export const ScatterChart = part("ScatterChart");
export const Tooltip = part("Tooltip");
export const XAxis = part("XAxis");
export const YAxis = part("YAxis");
