import { useEffect, useState } from "react";
import { apiJson } from "../../shared/api";

interface Disk { state: string; reason: string }
interface DbEncryption { available: boolean; enabled: boolean; reason: string | null; database_file: string }
interface Egress { destination: string; outcome: string | null; created_at: string }

export function PrivacyTab() {
  const [disk, setDisk] = useState<Disk | null>(null);
  const [db, setDb] = useState<DbEncryption | null>(null);
  const [egress, setEgress] = useState<Egress[]>([]);
  useEffect(() => {
    apiJson<Disk>("/system/disk-encryption").then((r) => setDisk(r.data ?? null)).catch(() => setDisk(null));
    apiJson<DbEncryption>("/system/db-encryption").then((r) => setDb(r.data ?? null)).catch(() => setDb(null));
    apiJson<{ entries: Egress[] }>("/egress/log?limit=50").then((r) => setEgress(r.data?.entries ?? [])).catch(() => setEgress([]));
  }, []);
  return (
    <>
      <section className="settings-section">
        <h3>Disk encryption</h3>
        <p>{disk ? `${disk.state === "on" ? "On" : disk.state === "off" ? "Off" : "Unknown"}: ${disk.reason}` : "Checking…"}</p>
      </section>
      <section className="settings-section">
        <h3>Database encryption</h3>
        {db && <p>{db.available ? (db.enabled ? "On" : "Off") : `Not available: ${db.reason}.`} Database file: {db.database_file}</p>}
      </section>
      <section className="settings-section">
        <h3>Outbound connections</h3>
        {egress.length === 0 ? <p className="muted">ORVEN has made no outbound connection.</p> : (
          <ul>{egress.map((e, i) => <li key={i}>{e.created_at} · {e.destination} · {e.outcome ?? "—"}</li>)}</ul>
        )}
      </section>
    </>
  );
}
