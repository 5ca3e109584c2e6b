import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function DashboardsPage() {
  return <PageNotBuilt title="Dashboards" />;
}
