import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function SavedChartsPage() {
  return <PageNotBuilt title="Saved charts" />;
}
