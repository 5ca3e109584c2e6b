import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function FirstRunPage() {
  return <PageNotBuilt title="Welcome to ORVEN" />;
}
