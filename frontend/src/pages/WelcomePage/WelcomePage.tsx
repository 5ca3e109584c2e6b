import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function WelcomePage() {
  return <PageNotBuilt title="Welcome" />;
}
