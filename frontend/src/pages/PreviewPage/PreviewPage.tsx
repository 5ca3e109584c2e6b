import type { PageProps } from "../../shared/project/pageProps";
import { PreviewPanel } from "../../shared/preview/PreviewPanel";

export default function PreviewPage(props: PageProps) {
  return <PreviewPanel {...props} />;
}
