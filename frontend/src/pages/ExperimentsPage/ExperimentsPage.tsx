import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function ExperimentsPage() {
  return <PageNotBuilt title="Experiments" />;
}
