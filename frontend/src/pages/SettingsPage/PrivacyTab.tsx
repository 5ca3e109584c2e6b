import { useEffect, useState } from "react";
import { useApiQuery } from "../../shared/api";
import { useToast } from "../../shared/toast/ToastContext";
import { setUsageEnabled } from "../../shared/usage/consent";
import { EraseSection } from "./privacy/EraseSection";
import { LeftoverDataSection, LeftoverFilesSection } from "./privacy/LeftoverSections";
import { DataLocationSection, DbEncryptionSection, DeviceEncryptionSection, LockdownSection } from "./privacy/ProtectionSections";
import { NetworkActivitySection, ProcessingRecordSection, ReviewPacketSection } from "./privacy/RecordSections";
import { DeleteCollectedSection, EventLogSection, OfflineSection, RetentionSection, UsageSection, type Telemetry } from "./privacy/UsageSections";

export function PrivacyTab() {
  const { toast } = useToast();
  const read = useApiQuery("/settings/telemetry");
  const [changed, setTelemetry] = useState<Telemetry | null>(null);
  const telemetry = changed ?? read.data ?? null;
  const loaded = read.data;
  useEffect(() => {
    if (loaded) setUsageEnabled(Boolean(loaded.enabled));
  }, [loaded]);
  // The tab stays at "Loading…": nothing below can be shown without these settings.
  const failed = read.error;
  useEffect(() => {
    if (failed) toast({ variant: "error", message: "Could not load your privacy settings." });
  }, [failed, toast]);
  if (!telemetry) return <p className="muted">Loading…</p>;
  return (
    <div className="settings-stack">
      <OfflineSection />
      <UsageSection telemetry={telemetry} onChange={setTelemetry} />
      <RetentionSection />
      <DeleteCollectedSection />
      <DataLocationSection />
      <DeviceEncryptionSection />
      <LockdownSection />
      <DbEncryptionSection />
      <NetworkActivitySection />
      <ProcessingRecordSection />
      <ReviewPacketSection />
      <EventLogSection installId={telemetry.install_id} />
      <LeftoverDataSection />
      <LeftoverFilesSection />
      <EraseSection />
    </div>
  );
}
