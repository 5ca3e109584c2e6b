import { Link } from "react-router";
import { ChartView } from "../../shared/charts/ChartView";
import type { VegaLiteSpec } from "../../shared/charts/chartDefinition";
import type { ApiComponents } from "../../shared/api";
import { valueText, type RenderedPanel } from "./boardRules";
import { pairNumbers } from "./PinnedCards";
import { SignalFindingsSection } from "./SignalFindingsSection";

/** The kinds the backend generates for a dataset's Overview. */
const SECTION_KIND_LIST = [
  "kpi_row",
  "findings",
  "majority",
  "group_diff",
  "relationship",
  "trend",
  "day_of_week",
  "hour_of_day",
  "outliers",
  "category_outliers",
  "missingness",
  "table1",
  "signal_findings",
] as const;
const SECTION_KINDS: ReadonlySet<string> = new Set(SECTION_KIND_LIST);

type Schemas = ApiComponents["schemas"];

/** A generated section of an Overview as the board renders it. */
export type SectionPanel = Extract<RenderedPanel, { kind: (typeof SECTION_KIND_LIST)[number] }>;

export const isSectionPanel = (panel: RenderedPanel): panel is SectionPanel => SECTION_KINDS.has(panel.kind);

interface Table1 {
  sentence?: string;
  items?: Array<{ key: string; name: string; n: number; summary?: string; alt?: string | null; codes?: number; by_group?: Record<string, string | null> }>;
  group?: { levels?: Array<{ value: string; label: string; n: number; small?: boolean }> } | null;
  more?: number;
}

/** One cell of the descriptive table: its summary, the second level, or "Not shown". */
export function table1Cell(summary: string | null | undefined, alt?: string | null, small?: boolean): string {
  if (!summary) return "Not shown";
  return `${summary}${alt ? `; ${alt}` : ""}${small ? " (small group)" : ""}`;
}

interface Chart {
  chart_spec?: VegaLiteSpec | null;
  sentence?: string | null;
}

export interface Untested {
  numeric?: number;
  categorical?: number;
  pairs?: number;
}

/** A headline tile; the "outcome" tile names the outcome column of the latest run and
 * holds its mean, or its share of yes answers (`stat` "rate"). */
export interface KpiTile {
  id: string;
  label: string;
  value: unknown;
  stat?: string;
}

/** What a group difference section says it left untested or uncleaned. */
interface GroupDiffNotes {
  group_diff_nothing_to_test?: boolean;
  group_diff_untested?: Untested;
  group_diff_uncleaned?: Uncleaned | null;
}

export function tileLabel(t: KpiTile): string {
  if (t.id !== "outcome") return t.label;
  return t.stat === "rate" ? `${t.label} (share yes)` : `${t.label} (average)`;
}

export function tileValue(t: KpiTile): string {
  const text = valueText(t.value);
  const percent = t.id === "completeness" || (t.id === "outcome" && t.stat === "rate");
  return percent && text !== "-" ? `${text}%` : text;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The counts of what a group comparison left untested, as sentences to append. */
export function untestedText(u: Untested | null | undefined): string {
  if (!u) return "";
  const cols = (u.numeric ?? 0) + (u.categorical ?? 0);
  let out = "";
  if (cols > 0) out += ` ${cols} more ${plural(cols, "column was", "columns were")} not tested.`;
  if ((u.pairs ?? 0) > 0) out += ` ${u.pairs} ${plural(u.pairs!, "comparison was", "comparisons were")} skipped (too few rows, or the test could not run).`;
  return out;
}

/** What a section's figures rest on that nobody has cleaned yet (column labels). */
export interface Uncleaned {
  numeric?: string[];
  categorical?: string[];
  unscanned?: string[];
  stale?: boolean;
  family_numeric?: string[];
}

/** The parts of an uncleaned record as words, joined by "; "; the spelling-variant and
 * other-columns parts belong to group comparisons only. */
export function uncleanedParts(u: Uncleaned | null | undefined, groupDiff = false): string {
  if (!u) return "";
  const list = (xs: string[] | undefined) => (xs ?? []).join(", ");
  const parts: string[] = [];
  if (u.numeric?.length) parts.push(`missing-value codes in ${list(u.numeric)}`);
  if (groupDiff && u.categorical?.length) parts.push(`spelling variants in ${list(u.categorical)}`);
  if (u.unscanned?.length) {
    parts.push(u.stale ? `${list(u.unscanned)} checked for missing-value codes before, but the data has changed since` : `${list(u.unscanned)} not yet checked for missing-value codes`);
  }
  if (groupDiff && u.family_numeric?.length) parts.push(`other columns compared here hold unreviewed missing-value codes (${list(u.family_numeric)})`);
  return parts.join("; ");
}

const CLEAN_PAGE = "Check for missing-value codes on the Clean page.";
/** The warning under a figure measured on uncleaned values. */
export const measuredOn = (parts: string, what: string, driving = "driving it") =>
  `${what} measured on values that have not been cleaned (${parts}), so a code such as -99 may be ${driving}. ${CLEAN_PAGE}`;
/** What a section says when it found nothing on uncleaned values. */
export const ranOn = (parts: string, what: string) => `This comparison ran on values that have not been cleaned (${parts}), so ORVEN cannot say whether ${what} exists. Clean the data, then check again.`;

/** What a group difference section says when it found nothing. */
export function groupDiffEmpty(p: GroupDiffNotes): string {
  const untested = p.group_diff_untested;
  if (p.group_diff_nothing_to_test) return "This dataset did not have a group column and a number column to compare, so nothing was tested." + untestedText(untested);
  const parts = uncleanedParts(p.group_diff_uncleaned, true);
  if (parts) return ranOn(parts, "a group difference") + untestedText(untested);
  const nothingUntested = !untested || ((untested.numeric ?? 0) + (untested.categorical ?? 0) + (untested.pairs ?? 0) === 0);
  return (nothingUntested ? "No group difference in this dataset was distinguishable from noise." : "No group difference among the comparisons tested was distinguishable from noise.") + untestedText(untested);
}

function ChartSection({ data, height, label }: { data: Chart | null | undefined; height: number; label: string }) {
  if (!data || (!data.chart_spec && !data.sentence)) return <p className="dash-note">Not enough data for this chart yet.</p>;
  return (
    <div>
      {data.chart_spec ? <ChartView spec={data.chart_spec} minHeight={height} fillWidth ariaLabel={label} /> : null}
      {data.sentence ? <p className="dash-text">{data.sentence}</p> : null}
    </div>
  );
}

/** A records-by-day or by-hour section's figures; null while it has only its stored body. */
const recordBars = (b: Schemas["RecordBars"] | Schemas["SectionSource"] | null) => (b && "chart_spec" in b ? b : null);

function Sentences({ items, empty }: { items: Array<{ sentence?: string }> | undefined; empty: string }) {
  if (!items?.length) return <p className="dash-note">{empty}</p>;
  return (
    <ul className="dash-list">
      {items.map((f, i) => (
        <li key={i}>{f.sentence}</li>
      ))}
    </ul>
  );
}

/** A generated section of an Overview board, drawn from its rendered data. A section
 * that could not be worked out keeps only its stored body, so a body is read as the
 * section's figures once the field they are known by is there. */
export function SectionBody({ panel, onRefresh }: { panel: SectionPanel; onRefresh?: () => void }) {
  const suppression = panel.suppression?.message;
  switch (panel.kind) {
    case "kpi_row": {
      const tiles = panel.tiles ?? [];
      if (!tiles.length) return <p className="dash-note">Not enough data yet for headline numbers.</p>;
      return (
        <div>
          <div className="dash-tiles">
            {tiles.map((t) => (
              <div key={t.id} className="dash-tile">
                <span className="dash-number-label">{tileLabel(t)}</span>
                <strong>{tileValue(t)}</strong>
              </div>
            ))}
          </div>
          {suppression ? <p className="dash-note">{suppression}</p> : null}
        </div>
      );
    }
    case "findings": {
      const pairs = Array.isArray(panel.findings) ? panel.findings : [];
      const total = panel.total ?? pairs.length;
      const hidden = panel.hidden_pairs ?? 0;
      return (
        <div>
          {panel.stale ? <p className="dash-note warning">Computed before your latest changes{panel.updating ? "; updating." : "."}</p> : null}
          {panel.filter_degraded && pairs.length ? <p className="dash-note">AI filtering was unavailable for some or all of the last run · some pairs were not screened</p> : null}
          {pairs.length ? (
            <ul className="dash-list">
              {pairs.map((p) => (
                <li key={`${p.col_a}-${p.col_b}`}>
                  {p.description ?? `${p.col_a} × ${p.col_b}`}
                  <span className="dash-note"> {pairNumbers(p)}</span>
                </li>
              ))}
            </ul>
          ) : (
            <p className="dash-note">{suppression ?? "No notable findings yet for this dataset."}</p>
          )}
          {pairs.length && suppression ? <p className="dash-note">{suppression}</p> : null}
          {pairs.length ? <Link to="/signals?tab=pairs">{total > pairs.length ? `See all ${total} pairs on the Patterns page` : "See these on the Patterns page"}</Link> : null}
          {hidden > 0 ? <p className="dash-note">{hidden} obvious pair(s) hidden: two options of the same question, a column and ORVEN's encoded copy of it, or an ID column.</p> : null}
        </div>
      );
    }
    case "majority": {
      if (suppression) return <p className="dash-note">{suppression}</p>;
      const m = panel.majority && "sentence" in panel.majority ? panel.majority : null;
      if (!m) return <p className="dash-note">No single category dominates this dataset.</p>;
      return (
        <div>
          {typeof m.pct === "number" && m.pct >= 0 && m.pct <= 100 ? <strong className="dash-number-value">{m.pct}%</strong> : null}
          <p className="dash-text">{m.sentence}</p>
          {m.missing_codes_notice ? <p className="dash-note warning">{m.missing_codes_notice}</p> : null}
        </div>
      );
    }
    case "group_diff": {
      const g = panel.group_diff && "sentence" in panel.group_diff ? panel.group_diff : null;
      if (!g?.sentence) return <p className="dash-text">{groupDiffEmpty(panel)}</p>;
      const parts = uncleanedParts(panel.group_diff_uncleaned, true);
      return (
        <div>
          <p className="dash-text">{g.sentence + untestedText(panel.group_diff_untested)}</p>
          {parts ? <p className="dash-note warning">{measuredOn(parts, "This comparison was")}</p> : null}
        </div>
      );
    }
    case "relationship": {
      const r = panel.relationship && "sentence" in panel.relationship ? panel.relationship : null;
      const parts = uncleanedParts(panel.relationship_uncleaned);
      if (!r?.sentence) {
        if (suppression) return <p className="dash-note">{suppression}</p>;
        return <p className="dash-text">{parts ? ranOn(parts, "a relationship") : "No relationship between two numeric columns was stronger than noise."}</p>;
      }
      return (
        <div>
          <p className="dash-text">{r.sentence}</p>
          {suppression ? <p className="dash-note">{suppression}</p> : null}
          {parts ? <p className="dash-note warning">{measuredOn(parts, "This relationship was")}</p> : null}
        </div>
      );
    }
    case "trend": {
      const t = panel.trend && "sentence" in panel.trend ? panel.trend : null;
      const parts = uncleanedParts(panel.trend_uncleaned);
      return (
        <div>
          <ChartSection data={t} height={240} label={`Line chart of average ${t?.column ?? ""} by ${t?.period ?? ""} period over time`} />
          {parts && (t?.chart_spec || t?.sentence) ? (
            <p className="dash-note warning">{`These averages include values that have not been cleaned (${parts}), so a code such as -99 may be pulling them. ${CLEAN_PAGE}`}</p>
          ) : null}
        </div>
      );
    }
    case "day_of_week":
    case "hour_of_day": {
      const label = panel.kind === "day_of_week" ? "Bar chart of records by day of week" : "Bar chart of records by hour of day";
      return (
        <div>
          <ChartSection data={recordBars(panel.kind === "day_of_week" ? panel.day_of_week : panel.hour_of_day)} height={200} label={label} />
          {suppression ? <p className="dash-note">{suppression}</p> : null}
        </div>
      );
    }
    case "outliers": {
      const found = "findings" in panel.outliers ? panel.outliers.findings : undefined;
      const parts = uncleanedParts(panel.outliers_uncleaned);
      return (
        <div>
          <Sentences items={found} empty="Nothing in this dataset falls clearly outside its typical range." />
          {parts && found?.length ? <p className="dash-note warning">{measuredOn(parts, "These counts were", "driving them")}</p> : null}
        </div>
      );
    }
    case "category_outliers": {
      const found = "findings" in panel.category_outliers ? panel.category_outliers.findings : undefined;
      if (!found?.length && suppression) return <p className="dash-note">{suppression}</p>;
      return (
        <div>
          <Sentences items={found} empty="No category in this dataset stands out from the rest of its own column." />
          {found?.length && suppression ? <p className="dash-note">{suppression}</p> : null}
          {panel.codes_counted_note ? <p className="dash-note">{panel.codes_counted_note}</p> : null}
        </div>
      );
    }
    case "missingness": {
      const m = panel.missingness && "sentence" in panel.missingness ? panel.missingness : null;
      if (!m) return <p className="dash-note">Missing data could not be summarised for this dataset.</p>;
      return (
        <div>
          <p className="dash-text">{m.sentence}</p>
          {m.structure_note ? <p className="dash-note">{m.structure_note}</p> : null}
          {(m.items ?? []).map((i) => (
            <div key={i.key} className="dash-bar-row">
              <span>{i.name}</span>
              <span className="dash-bar">
                <span style={{ width: `${Math.min(100, Math.max(0, i.pct))}%` }} />
              </span>
              <span>
                {i.pct}% ({i.missing.toLocaleString()}){i.code_cells ? ` + ${i.code_cells} unreviewed codes` : ""}
              </span>
            </div>
          ))}
          {m.more ? <p className="dash-note">{m.more} more columns with missing values are not listed.</p> : null}
        </div>
      );
    }
    case "table1": {
      const t: Table1 | null = panel.table1 && "items" in panel.table1 ? panel.table1 : null;
      if (!t?.items?.length) return <p className="dash-note">A descriptive summary could not be built for this dataset.</p>;
      const levels = t.group?.levels ?? [];
      return (
        <div>
          {t.sentence ? <p className="dash-text">{t.sentence}</p> : null}
          <table className="dash-result">
            <thead>
              {levels.length ? (
                <tr>
                  <th>Column</th>
                  <th>Overall</th>
                  {levels.map((l) => (
                    <th key={l.value}>
                      {l.label} (n = {l.n.toLocaleString()}){l.small ? " small" : ""}
                    </th>
                  ))}
                </tr>
              ) : (
                <tr>
                  <th>Column</th>
                  <th>n</th>
                  <th>Mean (SD), or top levels</th>
                </tr>
              )}
            </thead>
            <tbody>
              {t.items.map((i) => (
                <tr key={i.key}>
                  <td>{i.name}</td>
                  {levels.length ? (
                    <>
                      <td>
                        n = {i.n.toLocaleString()}; {table1Cell(i.summary, i.alt)}
                        {i.codes ? ` (${i.codes} code cells left out)` : ""}
                      </td>
                      {levels.map((l) => (
                        <td key={l.value}>{table1Cell(i.by_group?.[l.value], null, l.small)}</td>
                      ))}
                    </>
                  ) : (
                    <>
                      <td>{i.n.toLocaleString()}</td>
                      <td>
                        {table1Cell(i.summary, i.alt)}
                        {i.codes ? ` (${i.codes} code cells left out)` : ""}
                      </td>
                    </>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
          {suppression ? <p className="dash-note">{suppression}</p> : null}
          {t.more ? <p className="dash-note">{t.more} more columns are not listed.</p> : null}
        </div>
      );
    }
    case "signal_findings":
      return <SignalFindingsSection data={"outcome_searched" in panel.signal_findings ? panel.signal_findings : null} displayNames={panel.display_names} onRefresh={onRefresh} />;
    default:
      return <p className="dash-note">This panel cannot be shown here.</p>;
  }
}
