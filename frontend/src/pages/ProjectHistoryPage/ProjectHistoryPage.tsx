import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function ProjectHistoryPage() {
  return <PageNotBuilt title="History" />;
}
