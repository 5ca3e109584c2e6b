import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function PreviewPage() {
  return <PageNotBuilt title="Preview" />;
}
