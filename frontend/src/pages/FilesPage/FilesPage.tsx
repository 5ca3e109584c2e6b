import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function FilesPage() {
  return <PageNotBuilt title="Files" />;
}
