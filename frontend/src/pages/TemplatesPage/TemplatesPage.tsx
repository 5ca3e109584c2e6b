import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function TemplatesPage() {
  return <PageNotBuilt title="Question sets" />;
}
