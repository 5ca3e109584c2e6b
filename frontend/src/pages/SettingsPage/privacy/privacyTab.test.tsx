import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, json, ok, type FakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { PrivacyTab } from "../PrivacyTab";

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/settings/telemetry", ok({ enabled: false, install_id: "inst-42", ingest_configured: false }));
  backend.on("GET", "/settings/offline", ok({ enabled: false, not_covered: [{ host: "registry.example", reason: "the engine downloads models itself" }] }));
  backend.on("GET", "/settings/telemetry-retention", ok({ retention_days: 30 }));
  backend.on("GET", "/system/disk-encryption", ok({ bitlocker: "off", detail: "/ is on a plain disk" }));
  backend.on("GET", "/system/db-encryption", ok({ enabled: false, available: false, reason: "the keyring is locked" }));
  backend.on("GET", "/health", ok({ external_access_lockdown: { enabled: true, armed: true } }));
  backend.on("GET", "/egress/log?limit=100", ok({ events: [{ ts: "bad time", destination: "ORVEN_ENGINE_SOURCE", outcome: "refused_offline" }] }));
  backend.on("GET", "/telemetry/events?limit=200", ok({ events: [] }));
});

function renderTab() {
  return renderWithProviders(<PrivacyTab />);
}

const section = async (title: string) => (await screen.findByRole("heading", { name: new RegExp(`^${title}`) })).closest("section") as HTMLElement;

describe("the privacy tab", () => {
  it("stays at Loading… when the privacy settings cannot be read", async () => {
    backend.on("GET", "/settings/telemetry", json({ detail: "down" }, { status: 500 }));
    renderTab();
    expect(await screen.findByText("Could not load your privacy settings.")).toBeInTheDocument();
    expect(screen.getByText("Loading…")).toBeInTheDocument();
  });

  it("shows what offline mode cannot stop, the no-server note, the install id and the network log", async () => {
    renderTab();
    const offline = await section("Offline mode");
    expect(within(offline).getByText("registry.example: the engine downloads models itself")).toBeInTheDocument();
    expect(screen.getByText(/No server is configured yet: events stay on this machine\./)).toBeInTheDocument();
    expect(await screen.findByText("Install ID: inst-42")).toBeInTheDocument();
    const net = await section("Network activity");
    expect(await within(net).findByText(/Configured server/)).toBeInTheDocument();
    expect(within(net).getByTitle("bad time")).toHaveTextContent("bad time");
  });

  it("hides offline mode when its setting cannot be read, and database encryption on a 404", async () => {
    backend.on("GET", "/settings/offline", json({ detail: "x" }, { status: 500 }));
    backend.on("GET", "/system/db-encryption", json({ detail: "Not Found" }, { status: 404 }));
    renderTab();
    await section("Usage data");
    await waitFor(() => expect(backend.calls("GET", "/system/db-encryption")).toHaveLength(1));
    expect(screen.queryByRole("heading", { name: "Offline mode" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Database encryption" })).toBeNull();
  });

  it("keeps the retention within 7..365 as it is typed and reports what was pruned", async () => {
    backend.on("POST", "/settings/telemetry-retention", ok({ retention_days: 7, pruned: 12 }));
    renderTab();
    const field = await screen.findByLabelText("Telemetry retention in days");
    await waitFor(() => expect(field).toHaveValue(30));
    fireEvent.change(field, { target: { value: "3" } });
    expect(field).toHaveValue(7);
    fireEvent.change(field, { target: { value: "abc" } });
    expect(field).toHaveValue(90);
    fireEvent.change(field, { target: { value: "3" } });
    await userEvent.click(within(await section("Telemetry Retention")).getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Pruned 12 old entries")).toBeInTheDocument();
    expect(backend.calls("POST", "/settings/telemetry-retention")[0].body).toBe(JSON.stringify({ retention_days: 7 }));
  });

  it.each([
    ["typed", true],
    ["oneclick", false],
  ])("asks for the erase with %s confirmation", async (mode, typed) => {
    localStorage.setItem("orven-confirm-deletes", mode);
    backend.on("GET", "/data-erase/plan", ok({ table_counts: { projects: 1, datasets: 2 }, total_bytes: 1048576 }));
    backend.on("POST", "/data-erase/execute", ok({ result: { errors: ["folder temp: busy"] }, receipt_text: "receipt" }));
    renderTab();
    await userEvent.click(within(await section("Erase all research data")).getByRole("button", { name: "Erase data" }));
    expect(await screen.findByText(/This will delete 1 projects, 2 datasets, about 1\.0 MB\./)).toBeInTheDocument();
    if (typed) {
      expect(screen.getByText(/Type ERASE to confirm\./)).toBeInTheDocument();
      const dialog = screen.getByRole("dialog");
      await userEvent.type(within(dialog).getByRole("textbox"), "ERASE");
      await userEvent.click(within(dialog).getByRole("button", { name: /delete/i }));
    } else {
      const dialog = screen.getByRole("dialog");
      expect(within(dialog).queryByRole("textbox")).toBeNull();
      await userEvent.click(within(dialog).getByRole("button", { name: "Erase" }));
    }
    expect(await screen.findByText(/The erase did not fully complete\. 1 item could not be removed:/)).toBeInTheDocument();
    expect(screen.getByText("folder temp: busy")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save the record" })).toBeInTheDocument();
    expect(backend.calls("POST", "/data-erase/execute")[0].body).toBe(JSON.stringify({ confirm: "ERASE" }));
  });

  it.each([
    [
      ok({ local_removed: 3, queue_cleared: 3, transmitted_cleared: 0, server_deletion: false, server_reason: "No telemetry server is configured; no event left this computer." }),
      "Done: 3 usage events removed from this computer. No server deletion was asked for: No telemetry server is configured; no event left this computer.",
    ],
    [json({ success: false, error: "The usage log could not be cleared." }, { status: 500 }), "The usage log could not be cleared."],
  ])("deletes the collected data after asking and says what the reply did (%#)", async (reply, text) => {
    backend.on("POST", "/telemetry/delete-data", reply);
    renderTab();
    const card = await section("Delete my collected data");
    await userEvent.click(within(card).getByRole("button", { name: "Delete my data" }));
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(await within(card).findByRole("status")).toHaveTextContent(text);
    expect(backend.calls("POST", "/telemetry/delete-data")).toHaveLength(1);
  });
});

describe("database encryption", () => {
  const state = (enabled: boolean) => ok({ enabled, available: true, reason: null, mismatch: false, keychain: "the login keyring", database_file: "/data/orven.duckdb" });

  it("encrypts after asking, names the real rollback file, and removes the plaintext copies", async () => {
    let enabled = false;
    backend.on("GET", "/system/db-encryption", () => state(enabled));
    backend.on("POST", "/system/db-encryption", () => {
      enabled = true;
      return state(true);
    });
    backend.on("POST", "/system/db-encryption/purge-plaintext", ok({ removed: ["orven.duckdb.pre-encryption.bak", "orven-1.duckdb"] }));
    renderTab();
    const card = await section("Database encryption");
    expect(await within(card).findByText("Not encrypted")).toBeInTheDocument();
    expect(within(card).getByText(/with a key stored in the login keyring\./)).toBeInTheDocument();
    await userEvent.click(within(card).getByRole("button", { name: "Enable" }));
    const ask = await screen.findByRole("dialog");
    expect(within(ask).getByText(/\(orven\.duckdb\.pre-encryption\.bak\)/)).toBeInTheDocument();
    await userEvent.click(within(ask).getByRole("button", { name: "Enable" }));
    expect(await within(card).findByText("Encrypted")).toBeInTheDocument();
    expect(backend.calls("POST", "/system/db-encryption")[0].body).toBe(JSON.stringify({ enabled: true }));
    await userEvent.click(within(card).getByRole("button", { name: "Delete plaintext backups now" }));
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(await within(card).findByText("Removed 2 plaintext files.")).toBeInTheDocument();
  });

  it.each([
    [500, { error: "The database could not be rewritten. The database is unchanged." }, "The database could not be rewritten. The database is unchanged."],
    [500, "not json", "Migration failed. The database is unchanged."],
    [409, { error: "already" }, "The database is still not encrypted. Nothing changed."],
  ])("a %i reply to Enable shows what happened, with Retry", async (status, body, text) => {
    backend.on("GET", "/system/db-encryption", () => state(false));
    backend.on("POST", "/system/db-encryption", () => (typeof body === "string" ? new Response(body, { status }) : json({ success: false, ...body }, { status })));
    renderTab();
    const card = await section("Database encryption");
    await userEvent.click(await within(card).findByRole("button", { name: "Enable" }));
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Enable" }));
    const alert = await within(card).findByRole("alert");
    expect(alert).toHaveTextContent(text);
    expect(within(alert).getByRole("button", { name: "Retry" })).toBeInTheDocument();
    expect(within(card).getByText("Not encrypted")).toBeInTheDocument();
  });
});
