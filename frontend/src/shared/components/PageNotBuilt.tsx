import { Construction } from "lucide-react";

/** Stands in for a page whose screen has not been built into this release yet. */
export function PageNotBuilt({ title }: { title: string }) {
  return (
    <div className="page-not-built" role="status">
      <Construction aria-hidden size={28} />
      <h2>{title}</h2>
      <p>This page is not built yet. The rest of ORVEN works as usual.</p>
    </div>
  );
}
