import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function SignalsPage() {
  return <PageNotBuilt title="Patterns" />;
}
