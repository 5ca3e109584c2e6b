import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function JanitorPage() {
  return <PageNotBuilt title="Clean" />;
}
