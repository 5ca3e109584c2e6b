import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function SetupPage() {
  return <PageNotBuilt title="Set up ORVEN" />;
}
