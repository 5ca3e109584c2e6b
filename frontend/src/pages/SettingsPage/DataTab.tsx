import { useExperienceLevel } from "../../shared/experienceLevel";
import { BackupRestoreSection } from "./data/BackupSections";
import { IngestDefaultsSection, ProcessingLimitsSection, SuspectAnswersSection } from "./data/DefaultsSections";
import { GlossarySection } from "./data/GlossarySection";
import { MaintenanceSection, SnapshotSection } from "./data/MaintenanceSections";
import { PortabilitySection } from "./data/PortabilitySection";
import { RecoverySection } from "./data/RecoverySection";
import { SyncSection } from "./data/SyncSection";
import { useDataProjects } from "./data/useDataProjects";

/** Settings → Data: backups, project files, sync bundles, the glossary, upkeep and ingest defaults. */
export function DataTab() {
  const level = useExperienceLevel();
  const { projects, chosen, setChosen, reload } = useDataProjects();
  const shared = { projects, chosen, onChoose: setChosen };
  return (
    <>
      <BackupRestoreSection />
      <GlossarySection {...shared} />
      <PortabilitySection {...shared} reloadProjects={reload} />
      <SyncSection {...shared} reloadProjects={reload} />
      <MaintenanceSection />
      <SnapshotSection />
      <RecoverySection />
      <IngestDefaultsSection />
      <SuspectAnswersSection advanced={level === "advanced"} />
      {level === "advanced" && <ProcessingLimitsSection />}
    </>
  );
}
