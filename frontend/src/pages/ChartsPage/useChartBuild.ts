import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { api, queryClient, type ReplyOf } from "../../shared/api";
import { failureText } from "../../shared/charts/failureText";
import type { VegaLiteSpec } from "../../shared/charts/chartDefinition";
import { buildRequest, isValidConfig, plotWidthFrom, type ChartConfig } from "../../shared/charts/chartConfig";
import type { FilterCondition } from "../../shared/filters/conditions";

type BuildReply = ReplyOf<"post", "/charts/build">;

export interface Built {
  spec: VegaLiteSpec;
  meta: BuildReply["orven_meta"];
  builtAt: number;
}

/** Splits the backend's meta off a chart reply. */
export function splitMeta(reply: BuildReply): Built {
  const { orven_meta, ...spec } = reply;
  return { spec, meta: orven_meta, builtAt: Date.now() };
}

/** The fitted trend line's equation under the chart; without R squared when Y does not vary, where it is undefined. */
export function trendText({ intercept, slope, r_squared, n }: NonNullable<Built["meta"]["trend"]>): string {
  const fit = r_squared === null ? "" : ` · R squared = ${r_squared.toFixed(3)}`;
  return `y = ${intercept.toFixed(3)} + ${slope.toFixed(3)}x${fit} (n = ${n})`;
}

/** The plot width from the page's main content width, re-read 300 ms after a resize or a style change. */
export function usePlotWidth(): number | null {
  const read = () => {
    const raw = getComputedStyle(document.documentElement).getPropertyValue("--main-content-width");
    return plotWidthFrom(parseFloat(raw));
  };
  const [width, setWidth] = useState<number | null>(() => (typeof document === "undefined" ? null : read()));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setWidth(read()), 300);
    };
    window.addEventListener("resize", later);
    const observer = new MutationObserver(later);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["style"] });
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", later);
      observer.disconnect();
    };
  }, []);
  return width;
}

/** Builds the chart whenever its inputs change; a newer request supersedes an older one. */
export function useChartBuild(
  dataset: { name: string; id?: string | null } | null,
  config: ChartConfig | null,
  plotWidth: number | null,
  clicked: FilterCondition | null,
  refresh: number,
) {
  const body = dataset && config && isValidConfig(config) ? buildRequest(config, dataset, plotWidth, clicked) : null;
  const key = body ? JSON.stringify(body) : "";
  // Each request has its own key, so a reply to an older one never replaces a newer one.
  const build = useQuery(
    {
      queryKey: ["charts-build", key, refresh],
      queryFn: async ({ signal }) => splitMeta(await api.post("/charts/build", { body: JSON.parse(key), signal })),
      enabled: key !== "",
      // The last chart stays on screen while the next one is built.
      placeholderData: (last) => last,
    },
    queryClient,
  );
  const on = key !== "";
  return {
    built: on ? (build.data ?? null) : null,
    error: on && build.error ? failureText(build.error, "Could not build this chart.") : null,
    building: on && build.isFetching,
    request: body,
  };
}
