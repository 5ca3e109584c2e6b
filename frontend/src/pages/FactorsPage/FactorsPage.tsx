import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function FactorsPage() {
  return <PageNotBuilt title="Factor Finder" />;
}
