import type { RenderedPanel } from "../pages/DashboardsPage/boardRules";
import type { SectionPanel } from "../pages/DashboardsPage/SectionBody";

/** A rendered board panel made of the fields a test is about, the rest as a panel worked
 * out without trouble has them. Its body may hold only the fields the test reads. */
export function renderedPanel(fields: { kind: string; [key: string]: unknown }): RenderedPanel {
  return { id: "p1", title: null, origin: null, layout: { w: 6, h: 4 }, hidden: false, error: null, ...fields } as unknown as RenderedPanel;
}

/** A rendered generated section of an Overview, as `renderedPanel` makes it. */
export const sectionPanel = (fields: { kind: string; [key: string]: unknown }): SectionPanel => renderedPanel(fields) as SectionPanel;
