import { PageNotBuilt } from "../../shared/components/PageNotBuilt";

export default function ChatPage() {
  return <PageNotBuilt title="AI Chat" />;
}
