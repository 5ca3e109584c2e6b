import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function SheetsPage() {
  return <PageNotBuilt title="Sheets" />;
}
