import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function DescribePage() {
  return <PageNotBuilt title="Statistics" />;
}
