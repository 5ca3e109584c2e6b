import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function UploadPage() {
  return <PageNotBuilt title="Upload Dataset" />;
}
