import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function ChartsPage() {
  return <PageNotBuilt title="Charts" />;
}
