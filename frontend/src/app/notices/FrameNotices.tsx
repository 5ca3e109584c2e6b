import type { ReactNode } from "react";
import type { HealthData } from "../../shared/backend/healthData";
import { EnrichmentProvider } from "../../shared/enrichment/EnrichmentContext";
import { CategoryMappingNotices } from "./CategoryMappingNotices";
import { DeepRunAnnouncer, DeepRunProvider } from "./DeepRun";
import { SchemaClarifyDialog } from "./SchemaClarifyDialog";
import { useEncodedCopiesNotice, useGpuCorrectionNotice, useSupervisorNotice } from "./useFrameToasts";
import "./notices.css";

/** The background-state providers the frame's notices and the pages read. */
export function NoticeProviders({ projectId, dataset, children }: { projectId: string | null; dataset: string | null; children: ReactNode }) {
  return (
    <EnrichmentProvider activeProjectId={projectId} activeDataset={dataset}>
      <DeepRunProvider dataset={dataset}>{children}</DeepRunProvider>
    </EnrichmentProvider>
  );
}

/** The notices without a place of their own: toasts, announcements and the clarifying dialog. */
export function FrameAnnouncements({ health, projectId, dataset }: { health: HealthData | null; projectId: string | null; dataset: string | null }) {
  useSupervisorNotice(health);
  useGpuCorrectionNotice(health);
  useEncodedCopiesNotice();
  return (
    <>
      <DeepRunAnnouncer projectId={projectId} dataset={dataset} />
      <CategoryMappingNotices />
      {projectId && <SchemaClarifyDialog dataset={dataset} projectId={projectId} />}
    </>
  );
}
