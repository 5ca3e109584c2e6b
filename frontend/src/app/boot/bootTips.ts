/**
 * Short tips the boot splash shows while the engine starts. Each tip names the
 * capability it is about and whether it helps exploration, guards validity or
 * warns about bias; tips that need facts about the user's data never show on
 * the splash, which knows none.
 */
export type TipPurpose = "exploration" | "validity" | "bias";
export type TipAudience = "first_run" | "returning" | "any";

export interface BootTip {
  id: string;
  capability: string;
  purpose: TipPurpose;
  audience: TipAudience;
  needs: string[];
  source: string;
  text: string;
}

const CAPABILITY_BY_PREFIX: Array<[string, string, string]> = [
  ["first-", "upload", "/"],
  ["factors-", "factor_finder", "/factors"],
  ["stats-", "statistics", "/describe"],
  ["statistics-", "statistics", "/describe"],
  ["missing-", "missingness", "/schema"],
  ["janitor-", "janitor", "/janitor"],
  ["chat-", "chat", "/chat"],
  ["design-", "study_design", "/describe"],
  ["keys-", "record_keys", "/janitor"],
  ["predict-", "predict", "/sandbox"],
  ["forecast-", "forecast", "/sandbox"],
  ["drift-", "drift", "/files"],
  ["signal-", "signal", "/signals"],
  ["privacy-", "privacy", "/settings"],
  ["history-", "history", "/history"],
  ["files-", "files", "/files"],
  ["templates-", "templates", "/templates"],
  ["experiments-", "experiments", "/experiments"],
  ["studio-", "studio", "/charts"],
  ["dashboards-", "studio", "/dashboards"],
  ["export-", "export", "/files"],
  ["health-", "data_health", "/schema?view=health"],
  ["columns-", "columns", "/schema"],
  ["ingest-", "ingest", "/"],
  ["upload-", "upload", "/"],
  ["sheets-", "sheets", "/sheets"],
  ["ui-", "ui", "/"],
];

function purposeOf(id: string): TipPurpose {
  if (id.includes("-bias-")) return "bias";
  if (id.includes("-validity-")) return "validity";
  return "exploration";
}

type Row = [id: string, audience: TipAudience, needs: string, text: string];

const ROWS: Row[] = [
  ["first-drop", "first_run", "", "Start by dragging a spreadsheet onto the window. ORVEN reads it here, on this computer."],
  ["first-local", "first_run", "", "Your data never leaves this computer: ORVEN's analysis engine and its AI model both run here."],
  ["first-profile", "first_run", "", "Right after an upload, ORVEN profiles every column, so you can see types, gaps and odd values before you analyse anything."],
  ["first-infotips", "first_run", "", "Dotted words and small info buttons explain a term where you meet it. Hover over one whenever a label is unclear."],
  ["factors-explore-rank", "any", "numeric>=2", "Factor Finder ranks every column by how strongly it moves with your outcome, so you know where to look first."],
  ["factors-validity-should-agree", "any", "", "When two measures of the same link disagree, trust neither yet: look at the rows behind them."],
  ["factors-validity-too-strong", "any", "outcome>=1", "A factor that predicts the outcome almost perfectly often restates it. Check whether it was recorded after the outcome."],
  ["factors-validity-no-cause", "any", "", "A strong factor shows that two things move together, not that one causes the other."],
  ["factors-bias-subgroup", "any", "group_column", "A link that holds overall can reverse inside every subgroup. Split by group before you draw a conclusion."],
  ["factors-bias-average-of-two", "any", "", "An average can describe nobody: two groups pulling in opposite directions can look like no effect at all."],
  ["factors-explore-segments", "any", "rows>=30", "Segments show which combinations of columns mark out the highest and lowest outcomes."],
  ["factors-validity-holding-still", "any", "", "\"Holding the others constant\" only means something when those others were measured well."],
  ["stats-explore-table-one", "any", "", "Statistics builds a descriptive Table 1 for your dataset in one step, ready to copy into a report."],
  ["stats-validity-effective-n", "any", "missing_any", "A test only uses the rows where every column it needs has a value. The number of rows it used is shown beside each result."],
  ["stats-validity-trial-dropout", "any", "", "People who drop out of a study are rarely a random few. Compare them with those who stayed before trusting the end result."],
  ["stats-validity-paired", "any", "", "Two measurements of the same people belong in a paired test; treating them as separate groups wastes what you know."],
  ["stats-validity-power", "any", "", "If you would have needed 300 people to see the difference you care about and you have 60, a result of \"no difference\" has not told you there is none."],
  ["stats-explore-sample-size", "any", "", "The sample-size helper tells you how many rows a test needs before you collect more data."],
  ["stats-bias-uneven-groups", "any", "group_column", "Very uneven group sizes make some tests fragile. ORVEN points out when one group is much smaller than the rest."],
  ["stats-validity-analysis-log-persists", "returning", "", "Every test you run is kept in the analysis log, so you can show later exactly what you tried."],
  ["stats-validity-analysis-log-adjust-p", "any", "has_history", "Running many tests makes a few look significant by chance. The analysis log can adjust p-values for the number of tests you ran."],
  ["missing-explore-overview", "any", "missing_any", "The missing-values view shows which columns have gaps and whether those gaps travel together."],
  ["missing-validity-shrinks", "any", "", "Dropping every row with a gap can shrink your data far more than any single column suggests."],
  ["missing-bias-comissing", "any", "missing_any", "When two columns are often empty together, the rows that are complete may be a special kind of case."],
  ["missing-bias-who-skipped", "any", "", "Ask who skipped a question, not only how many: people rarely skip at random."],
  ["janitor-explore-issue-log", "any", "", "Clean keeps a log of every change, so each fix can be explained and undone."],
  ["janitor-validity-same-answer", "any", "", "Clean previews every bulk change before it is written, so you can check the result first."],
  ["janitor-validity-safe-only", "any", "", "Automatic checks only apply fixes that cannot change what your data means; anything else waits for you."],
  ["janitor-validity-keeps-order", "any", "", "Cleaning never reorders your rows, so row numbers in your notes keep pointing at the same records."],
  ["janitor-bias-mean-fill", "any", "missing_any", "Filling gaps with the average makes a column look steadier than it is. Prefer leaving gaps, or fill them with care."],
  ["janitor-validity-string-missing-code", "any", "", "Texts such as \"N/A\" or \"-99\" often mean missing. ORVEN suggests them as missing-value codes for you to confirm."],
  ["chat-explore-plain-english", "any", "", "Ask Chat a question in plain English; it answers from your data and shows the query it ran."],
  ["chat-explore-pick-the-column", "any", "", "If Chat picks the wrong column, name the column you meant and ask again."],
  ["chat-validity-verified-means", "any", "", "A verified answer means ORVEN checked the query against your data, not that the question was the right one."],
  ["chat-validity-one-row", "any", "", "An answer built on a single row is an anecdote. Check how many rows stand behind each number."],
  ["chat-validity-multiselect", "any", "", "Questions where people could tick several answers need care: percentages can add up to more than 100."],
  ["chat-validity-wide", "any", "columns>=25", "Very wide datasets are harder for Chat; naming the columns you care about gives better answers."],
  ["chat-bias-repeat-weight", "any", "", "If some people appear many times, their answers weigh more in every average. Count people, not rows, when that matters."],
  ["design-validity-clusters", "any", "group_column", "Students in one class or patients in one clinic resemble each other. Tests that ignore that grouping sound surer than they should."],
  ["design-validity-says-unsure", "any", "", "When ORVEN is unsure which design your data follows, it says so instead of guessing."],
  ["design-bias-one-site", "any", "", "Results from a single site may not travel: say where the data came from when you report them."],
  ["keys-validity-combination", "any", "identifier>=1", "Sometimes no single column identifies a record, but two together do. ORVEN checks combinations too."],
  ["keys-validity-double-entry", "any", "", "Duplicate records count twice in every result. Check record keys before you analyse."],
  ["keys-bias-uneven-duplicates", "any", "", "Duplicates are rarely spread evenly: one site or one form often causes most of them."],
  ["predict-explore-what-it-leaned-on", "any", "has_model", "Every model report shows which columns the model leaned on most."],
  ["predict-validity-outcome-leak", "any", "outcome>=1", "A column recorded after the outcome can make a model look brilliant and useless at the same time."],
  ["predict-validity-range-not-number", "any", "", "A prediction comes with a range. Plan with the range, not with the single number in the middle."],
  ["predict-validity-holdout-rows", "any", "", "Model scores are measured on rows the model never saw while it was trained."],
  ["predict-bias-label-audit", "any", "", "A model learns whatever the labels say, mistakes included. Check a few labels before training."],
  ["predict-bias-flagged-cluster", "any", "has_model", "If the model's errors cluster in one group, its average score hides that group's poorer results."],
  ["predict-validity-deep-resume", "returning", "", "A Deep Analysis run continues where it stopped if ORVEN was closed while it ran."],
  ["forecast-explore-project-forward", "any", "date>=1", "With a date column, Predict can project a measure forward and show how sure it is."],
  ["forecast-validity-beat-the-naive", "any", "", "A forecast is only useful if it beats simply repeating the last value. ORVEN shows that comparison."],
  ["drift-explore-what-moved", "returning", "", "When new data arrives, ORVEN can show which columns moved away from your baseline."],
  ["drift-validity-not-same-population", "any", "", "Drift can mean the world changed, or that you are measuring different people. Check which before comparing."],
  ["drift-bias-who-answered", "any", "", "A survey wave that reached different people can look like a change in opinion."],
  ["signal-explore-background-scan", "any", "", "Patterns scans your data in the background and lists what stands out, without being asked."],
  ["signal-validity-near-constant", "any", "", "A column where almost every row has the same value can produce striking but meaningless patterns."],
  ["signal-bias-missing-surge", "any", "missing_any", "A sudden surge in missing values is itself a finding: something changed in how the data was collected."],
  ["privacy-explore-flag-only", "any", "", "ORVEN flags columns that look personal; it never changes or hides them without asking."],
  ["privacy-validity-every-column-listed", "any", "", "The privacy check lists every column it looked at, so you can see what was covered."],
  ["privacy-bias-small-cells", "any", "", "Counts from very small groups can point to individual people. ORVEN withholds them in shared results."],
  ["privacy-validity-refresh-carries-forward", "returning", "", "When you refresh a dataset, the privacy decisions you made for its columns carry forward."],
  ["history-explore-what-happened", "returning", "", "History shows everything that happened in a project: uploads, cleaning, tests and exports."],
  ["history-validity-reviewer-asks", "any", "", "When a reviewer asks what you did to the data, the project history already has the answer."],
  ["files-explore-source-moved", "returning", "", "If a source file moved on disk, Files shows it and lets you point ORVEN at the new place."],
  ["files-validity-stale-copy", "any", "tracked_file", "When the file on disk changed after import, ORVEN tells you the copy you analyse is older."],
  ["templates-explore-save-set", "returning", "", "Ask the same questions every month? Save them as a question set and re-run them on new data."],
  ["templates-validity-fixed-questions", "any", "has_template", "A question set asks exactly the same questions each time, so runs can be compared fairly."],
  ["experiments-explore-what-next", "returning", "", "Experiments suggests the next run from the results you already have."],
  ["experiments-validity-shuffle-order", "any", "has_experiment", "Running experiments in a shuffled order keeps slow drifts in your equipment from looking like effects."],
  ["experiments-validity-repeat-runs", "any", "", "Repeating a few runs tells you how much results vary on their own."],
  ["experiments-bias-block-it", "any", "", "If runs happen on different days or machines, block by them so those differences do not hide in the results."],
  ["studio-explore-picks-a-chart", "any", "", "Charts suggests a sensible first chart for the columns you choose."],
  ["studio-validity-chart-count", "any", "", "Every chart states how many rows it shows, so a gap in the data cannot hide."],
  ["studio-bias-averages-hide", "any", "", "A bar of averages hides the spread behind it. Try a box plot when the spread matters."],
  ["export-explore-codebook", "any", "", "Export a codebook that describes every column, its type and its labels."],
  ["export-validity-unreviewed-marked", "any", "", "Descriptions you have not reviewed yet are marked as such in exports."],
  ["export-validity-caveats-travel", "any", "", "The caveats of a result travel with it into exports and reports."],
  ["export-validity-statfile-round-trip", "any", "", "Exports to Stata and SPSS keep value labels, so codes still read as words there."],
  ["health-explore-instant-score", "any", "", "Every dataset gets a data-health score right after import, with the issues behind it."],
  ["health-validity-only-in-combination", "any", "", "Some problems only show when columns are read together, such as an end date before a start date."],
  ["health-validity-clean-means-quiet", "any", "", "A clean health report means no known problems were found, not that the data is right."],
  ["health-bias-odd-rows-cluster", "any", "", "Odd rows often come from one source. Check where flagged rows came from before removing them."],
  ["columns-explore-search", "any", "columns>=25", "In Data details, type part of a column name to find it among hundreds."],
  ["columns-validity-classify", "any", "", "Marking columns as outcome, collected or calculated helps every page pick sensible defaults."],
  ["columns-validity-hide-view-only", "any", "", "Hiding a column only hides it from view; the data stays as it is."],
  ["ingest-validity-totals-rows", "any", "", "Spreadsheets often end with a totals row. ORVEN spots it so it is not counted as data."],
  ["ingest-validity-blank-rows", "any", "", "Blank rows in the middle of a sheet are dropped on import and reported, not silently kept."],
  ["ingest-validity-ragged-overflow", "any", "", "Rows with more cells than the header are flagged on import, so no value lands in the wrong column."],
  ["ingest-validity-ragged-short", "any", "", "Rows with fewer cells than the header are filled with gaps and reported on import."],
  ["ingest-validity-delimiter-sniff", "any", "", "ORVEN works out whether a text file uses commas, semicolons or tabs; you can always correct it."],
  ["ingest-validity-title-banner", "any", "", "A title line above the header is recognised and skipped, so your columns keep their real names."],
  ["ingest-validity-stacked-headers", "any", "", "Headers spread over two rows are joined into one name per column on import."],
  ["factors-validity-hidden-indicators", "any", "", "Some columns only record whether another one is missing. Factor Finder shows them separately."],
  ["factors-validity-confirm-with-test", "any", "", "Factor Finder points the way; confirm a factor with a proper test in Statistics before you report it."],
  ["stats-validity-checks-normal-first", "any", "", "Before a test that assumes normal data, ORVEN checks the assumption and suggests an alternative when it fails."],
  ["stats-validity-reliability-three-meanings", "any", "", "\"Reliability\" can mean consistency between items, raters or occasions. Pick the one your question needs."],
  ["stats-validity-field-trial-blocks", "any", "", "Field trials laid out in blocks need the blocks in the analysis too."],
  ["stats-validity-blocked-anova-per-site", "any", "group_column", "When each site ran its own trial, a blocked analysis keeps site differences out of the treatment effect."],
  ["stats-validity-unequal-variances-games-howell", "any", "", "When groups spread very differently, Games-Howell comparisons are safer than the usual pairwise tests."],
  ["export-explore-report-anywhere", "returning", "", "Results can go into a report document that opens anywhere, with tables and charts in place."],
  ["janitor-explore-merge-datasets", "any", "datasets>=2", "Clean can merge two datasets on a shared key, and it writes the result as a new dataset."],
  ["janitor-validity-orientation-merge", "any", "", "Before a merge, ORVEN checks whether each key matches one row or many, so rows are not multiplied by accident."],
  ["upload-validity-sheet-counts", "any", "", "For a workbook, ORVEN shows how many rows each sheet holds before you import it."],
  ["upload-explore-sheets-become-datasets", "any", "", "Each sheet of a workbook becomes its own dataset, and they stay grouped under the file."],
  ["janitor-validity-text-dates", "any", "", "Dates stored as text are recognised and offered for conversion, with the format shown first."],
  ["predict-validity-sparse-columns", "any", "", "Columns that are mostly empty are left out of models unless you ask for them."],
  ["export-explore-order-is-the-argument", "any", "", "In a report, the order of the results is the argument. Arrange them before you export."],
  ["sheets-explore-new-column-formula", "any", "", "In Sheets you can add a column from a formula and keep it as part of the dataset."],
  ["sheets-validity-recorded-edits", "returning", "", "Every edit made in Sheets is recorded in the dataset's history."],
  ["sheets-validity-bounded-grid", "any", "", "Sheets shows large datasets in pages, so the grid stays quick and nothing is cut off silently."],
  ["sheets-validity-header-keeps-place", "any", "", "The header row stays in place while you scroll, so every value keeps its column name in view."],
  ["sheets-exploration-clean-one-click", "any", "", "From Sheets, one click takes you to Clean for the column you are looking at."],
  ["ui-explore-sidebar-says-why-waiting", "any", "", "When background work is waiting, the sidebar says what it waits for."],
  ["stats-validity-panel-time-effects", "any", "date>=1", "With the same people measured over time, include time in the model, or shared trends can look like effects."],
  ["statistics-validity-mixed-interaction-centring", "any", "", "Centring a variable before adding an interaction makes the main effects readable."],
  ["ui-command-palette-recent-tests", "returning", "", "The command palette remembers your recent tests, so you can run one again in a few keystrokes."],
  ["statistics-validity-survey-weight-link", "any", "", "Survey weights change every estimate. Declare the weight column once and ORVEN uses it where it can."],
  ["statistics-validity-2x2-error-rates", "any", "", "For a two-by-two table, report both error rates: a test that misses few cases may still raise many false alarms."],
  ["statistics-validity-survey-weight-per-column", "any", "", "Some surveys carry a different weight for different questions. Check which weight belongs to which column."],
  ["chat-exploration-drivers-factor-finder-link", "any", "", "Ask Chat what drives an outcome and it can open Factor Finder for the full ranking."],
  ["janitor-validity-two-digit-year-century", "any", "", "Two-digit years are ambiguous. ORVEN asks which century you mean instead of guessing."],
  ["dashboards-validity-key-number-codes", "any", "", "A key number on a dashboard shows its label, not its code, when the column has value labels."],
  ["predict-factor-finder-chat-same-outcome", "any", "outcome>=1", "Predict, Factor Finder and Chat use the same outcome column, so their answers can be compared."],
  ["janitor-validity-decimal-comma-bulk", "any", "", "Numbers written with a decimal comma are recognised and converted in one previewed step."],
  ["upload-validity-append-scale-check", "any", "", "When you add rows to a dataset, ORVEN checks that the new values are on the same scale as the old ones."],
  ["statistics-validity-survival-numbers-at-risk", "any", "", "A survival curve is only as good as the number still at risk. ORVEN shows that number under the curve."],
];

function capabilityOf(id: string): { capability: string; source: string } {
  const hit = CAPABILITY_BY_PREFIX.find(([p]) => id.startsWith(p));
  return hit ? { capability: hit[1], source: hit[2] } : { capability: "ui", source: "/" };
}

export const BOOT_TIPS: BootTip[] = ROWS.map(([id, audience, needs, text]) => ({
  id,
  ...capabilityOf(id),
  purpose: purposeOf(id),
  audience,
  needs: needs ? needs.split(",") : [],
  text,
}));

export const SEEN_TIPS_KEY = "orven-boot-tips-seen";
const SEEN_KEPT = 12;

function rotate<T>(list: T[], by: number): T[] {
  if (list.length === 0) return list;
  const k = by % list.length;
  return [...list.slice(k), ...list.slice(0, k)];
}

/** The order the splash shows tips in: unseen first, each group rotated by the number seen. */
export function tipOrder(tips: BootTip[], audience: "first_run" | "returning", seen: string[]): BootTip[] {
  const eligible = tips.filter((t) => (t.audience === "any" || t.audience === audience) && t.needs.length === 0);
  const seenSet = new Set(seen);
  const unseen = eligible.filter((t) => !seenSet.has(t.id));
  const again = eligible.filter((t) => seenSet.has(t.id));
  return [...rotate(unseen, seen.length), ...rotate(again, seen.length)];
}

/** Puts a shown tip first in the seen list, without duplicates, keeping the newest twelve. */
export function markSeen(seen: string[], id: string): string[] {
  return [id, ...seen.filter((s) => s !== id)].slice(0, SEEN_KEPT);
}
