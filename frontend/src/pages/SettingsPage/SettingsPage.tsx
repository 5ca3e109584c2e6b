import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function SettingsPage() {
  return <PageNotBuilt title="Settings" />;
}
