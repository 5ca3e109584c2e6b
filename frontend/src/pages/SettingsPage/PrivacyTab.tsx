import { useEffect, useState } from "react";
import { apiJson } from "../../shared/api";
import { useToast } from "../../shared/toast/ToastContext";
import { setUsageEnabled } from "../../shared/usage/consent";
import { EraseSection } from "./privacy/EraseSection";
import { LeftoverDataSection, LeftoverFilesSection } from "./privacy/LeftoverSections";
import { DataLocationSection, DbEncryptionSection, DeviceEncryptionSection, LockdownSection } from "./privacy/ProtectionSections";
import { NetworkActivitySection, ProcessingRecordSection, ReviewPacketSection } from "./privacy/RecordSections";
import { DeleteCollectedSection, EventLogSection, OfflineSection, RetentionSection, UsageSection, type Telemetry } from "./privacy/UsageSections";

export function PrivacyTab() {
  const { toast } = useToast();
  const [telemetry, setTelemetry] = useState<Telemetry | null>(null);
  useEffect(() => {
    apiJson<Telemetry>("/settings/telemetry")
      .then((r) => {
        if (!r.data) throw new Error("no reply");
        setTelemetry(r.data);
        setUsageEnabled(Boolean(r.data.enabled));
      })
      // The tab stays at "Loading…": nothing below can be shown without these settings.
      .catch(() => toast({ variant: "error", message: "Could not load your privacy settings." }));
  }, [toast]);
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
