import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function FileDetailPage() {
  return <PageNotBuilt title="File" />;
}
