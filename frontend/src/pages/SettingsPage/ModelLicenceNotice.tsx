import { useApiQuery } from "../../shared/api";
import { licenceLine, type ModelLicence } from "../../shared/hardware/hardwareTiers";

interface ModelOption {
  id: string;
  display_name?: string | null;
  licence?: ModelLicence | null;
}
interface InstalledModel {
  name: string;
  display_name?: string | null;
  licence?: ModelLicence | null;
}

export type LicenceNotice =
  | { kind: "licence"; title: string; text: string; warning: boolean }
  | { kind: "unlisted"; text: string }
  | null;

/**
 * The active model's licence notice: from the model options, else from the installed
 * entry of the same name. Nothing without a model, while the options load, or when they
 * failed; "not listed" only once both lists have been read.
 */
export function licenceNotice(
  model: string | null | undefined,
  options: ModelOption[] | null,
  installed: InstalledModel[] | null | "loading",
  held = true,
): LicenceNotice {
  if (!model || !options) return null;
  const option = options.find((m) => m.id === model);
  let licence = option?.licence ?? null;
  let name = option?.display_name || null;
  if (!licence) {
    if (installed === "loading") return null;
    const entry = installed?.find((m) => m.name === model);
    licence = entry?.licence ?? null;
    name = name || entry?.display_name || null;
  }
  const line = licenceLine(licence);
  if (!line) return { kind: "unlisted", text: `Licence not listed for ${model}. Check the model's own page before relying on it.` };
  // A model chosen but not on this computer is not active: chat cannot use it yet.
  const title = held ? `Active model: ${name || model}` : `Chosen model, not downloaded yet: ${name || model}`;
  return { kind: "licence", title, text: line.text, warning: line.warning };
}

/** The licence notice of the model chat answers with; `held` false for a chosen model that is not on this computer. */
export function ModelLicenceNotice({ model, held = true }: { model: string | null | undefined; held?: boolean }) {
  const options = useApiQuery("/hardware/model-options", { params: { query: { mode: "advanced" } }, enabled: !!model, ttlMs: 30_000 });
  const listed = options.data?.models ?? null;
  const needInstalled = !!model && !!listed && !listed.find((m) => m.id === model)?.licence;
  const installedQuery = useApiQuery("/ollama/models", { enabled: needInstalled, ttlMs: 30_000 });
  const installed = !needInstalled ? null : installedQuery.loading ? "loading" : (installedQuery.data?.installed ?? null);
  const notice = licenceNotice(model, options.error ? null : listed, installed, held);
  if (!notice) return null;
  if (notice.kind === "unlisted") return <p className="muted">{notice.text}</p>;
  return (
    <div className="settings-licence">
      <p>{notice.title}</p>
      <p className={notice.warning ? "warning-text" : "muted"} role={notice.warning ? "alert" : undefined}>
        {notice.text}
      </p>
    </div>
  );
}
