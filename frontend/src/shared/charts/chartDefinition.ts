import { vegaLiteTheme, type ChartMode } from "./chartTheme";

export type VegaLiteSpec = Record<string, unknown>;

const COMPOSED = ["facet", "repeat", "concat", "hconcat", "vconcat"];

function hasFixedWidth(spec: VegaLiteSpec): boolean {
  return typeof spec.width === "number" || (typeof spec.width === "object" && spec.width !== null);
}

/** Whether the chart keeps a width of its own (and is then centred) instead of filling its box. */
export function keepsOwnWidth(spec: VegaLiteSpec): boolean {
  return COMPOSED.some((k) => k in spec) || hasFixedWidth(spec);
}

/**
 * The chart definition as the chart view draws it: a simple chart fills its container
 * (a "pad" autosize becomes "fit" so it does not overflow), a fixed height is applied,
 * the meta the backend attaches is dropped, and the theme sits under the chart's own
 * config one level deep, so a chart that sets `axis.grid` keeps the rest of the theme's axis.
 */
export function prepareSpec(
  spec: VegaLiteSpec,
  mode: ChartMode,
  { fixedHeight, fillWidth = true }: { fixedHeight?: number; fillWidth?: boolean } = {},
): VegaLiteSpec {
  const { orven_meta: _meta, ...rest } = spec;
  const out: VegaLiteSpec = { ...rest };
  const composed = COMPOSED.some((k) => k in spec);
  if (fillWidth && !composed && !hasFixedWidth(spec) && typeof spec.width !== "number") {
    out.width = "container";
    const autosize = spec.autosize;
    if (autosize === "pad") out.autosize = "fit";
    else if (autosize && typeof autosize === "object" && "type" in autosize && autosize.type === "pad") {
      out.autosize = { ...autosize, type: "fit" };
    }
  }
  if (fixedHeight !== undefined) out.height = fixedHeight;
  const theme = vegaLiteTheme(mode);
  const own = (spec.config ?? {}) as Record<string, unknown>;
  const config: Record<string, unknown> = { ...theme };
  for (const [key, value] of Object.entries(own)) {
    const base = theme[key];
    config[key] =
      base && typeof base === "object" && !Array.isArray(base) && value && typeof value === "object" && !Array.isArray(value)
        ? { ...(base as object), ...(value as object) }
        : value;
  }
  out.config = config;
  return out;
}

function textOf(v: unknown): string {
  if (typeof v === "string") return v.trim();
  if (v && typeof v === "object" && "text" in v && typeof v.text === "string") return v.text.trim();
  return "";
}

/** The name a screen reader hears: the given name, else the title and description. */
export function chartAccessibleName(spec: VegaLiteSpec, given?: string): string {
  if (given && given.trim()) return given.trim();
  const title = textOf(spec.title);
  const description = textOf(spec.description);
  if (title && description) return `${title}. ${description}`;
  return title || description || "Data visualization";
}

export interface ChartMeta {
  warning?: string | null;
  sampled?: boolean;
  row_count?: number | null;
  total_rows?: number | null;
  notices?: { severity: string; text: string }[] | null;
}

/** The notices to show for a chart: the meta's own list, else its warning and sampling line. */
export function chartNotices(meta: ChartMeta | null | undefined): { severity: string; text: string }[] {
  if (!meta) return [];
  if (meta.notices && meta.notices.length) return meta.notices;
  const out: { severity: string; text: string }[] = [];
  if (meta.warning) out.push({ severity: "warning", text: meta.warning });
  if (meta.sampled && meta.row_count) out.push({ severity: "info", text: `Showing a sample of ${meta.row_count} rows.` });
  return out;
}
