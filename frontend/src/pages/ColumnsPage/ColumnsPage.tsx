import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function ColumnsPage() {
  return <PageNotBuilt title="Data details" />;
}
