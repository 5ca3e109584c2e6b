import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function SandboxPage() {
  return <PageNotBuilt title="Predict" />;
}
