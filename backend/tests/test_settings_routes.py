"""Settings the General tab saves: the engine's address, the network proxy, release
notes, the last update check, the citation, and the Mac-only removal."""

from __future__ import annotations

import base64
import socket
import threading
import urllib.parse
from dataclasses import replace

import pytest

from orven_backend.engine import EngineUnavailable
from orven_backend.main import create_app
from orven_backend.network import proxy as network_proxy
from orven_backend.store.settings import kv


@pytest.mark.parametrize("url,saved", [
    ("http://192.168.1.20:11434", "http://192.168.1.20:11434"),
    ("  https://engine.example.org/  ", "https://engine.example.org"),
    ("http://[::1]:8080", "http://[::1]:8080"),
])
def test_engine_address_is_saved_and_reported_by_health(client, url, saved):
    assert client.post("/settings/ollama-url", json={"url": url}).json()["data"]["url"] == saved
    assert client.get("/health").json()["data"]["ollama_base_url"] == saved


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("url", ["ftp://host", "localhost:11434", "http://", "http://h:99999",
                                 "http://user:pw@host:1", "http://host/api?x=1"])
def test_bad_engine_address_is_refused_and_changes_nothing(client, url):
    before = client.get("/health").json()["data"]["ollama_base_url"]
    reply = client.post("/settings/ollama-url", json={"url": url})
    assert reply.status_code == 422
    assert client.get("/health").json()["data"]["ollama_base_url"] == before


def test_engine_requests_go_to_the_chosen_address(client, engine, runtime):
    """Moving the engine's address moves every request: the stand-in answers on its
    port, so pointing the backend at a dead port makes the engine unreachable."""
    assert runtime.engine.client.version()
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        dead = s.getsockname()[1]
    client.post("/settings/ollama-url", json={"url": f"http://127.0.0.1:{dead}"})
    with pytest.raises(EngineUnavailable):
        runtime.engine.client.version(timeout_s=1)
    client.post("/settings/ollama-url", json={"url": f"http://localhost:{engine.port}"})
    assert runtime.engine.client.version()


class _FakeKeyring:
    def __init__(self):
        self.secret = None

    def get(self):
        return self.secret

    def put(self, password):
        self.secret = password

    def clear(self):
        self.secret = None


def test_proxy_password_goes_only_to_the_keyring(client, store, settings, monkeypatch):
    ring = _FakeKeyring()
    monkeypatch.setattr(network_proxy, "keyring", ring)
    body = {"url": "http://proxy.example.com:8080", "username": "ana", "password": "s3cret-pw"}
    saved = client.post("/settings/proxy", json=body).json()["data"]
    assert saved == {"configured": True, "url": "http://proxy.example.com:8080", "username": "ana"}
    assert ring.secret == "s3cret-pw"
    assert "s3cret-pw" not in client.get("/settings/proxy").text
    assert "s3cret-pw" not in str(kv.get(store, "settings.proxy"))
    # No file in the data folder holds it either (the database is checkpointed first).
    store.cursor().execute("CHECKPOINT")
    for path in settings.data_dir.rglob("*"):
        if path.is_file():
            assert b"s3cret-pw" not in path.read_bytes(), path
    # Leaving the password out keeps it; clearing the address removes everything.
    client.post("/settings/proxy", json={"url": "http://proxy.example.com:3128", "username": "ana"})
    assert ring.secret == "s3cret-pw"
    cleared = client.post("/settings/proxy", json={"url": "", "username": "", "password": ""})
    assert cleared.json()["data"]["configured"] is False and ring.secret is None


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
def test_proxy_refusals_change_nothing(client, monkeypatch):
    class NoKeyring(_FakeKeyring):
        def put(self, password):
            raise network_proxy.Unavailable("No login keyring.", code="keyring_unavailable")
    monkeypatch.setattr(network_proxy, "keyring", NoKeyring())
    assert client.post("/settings/proxy", json={"url": "http://p:1", "password": "x"}).status_code == 503
    assert client.post("/settings/proxy", json={"url": "http://u:pw@p:1"}).status_code == 422
    assert client.get("/settings/proxy").json()["data"]["configured"] is False


class _ConnectProxy:
    """A loopback proxy that answers CONNECT: 407 without the right login, else 200."""

    def __init__(self, login: str | None):
        self.login = login
        self.seen: list[str] = []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = conn.recv(1024)
                    if not chunk:
                        break
                    head += chunk
                text = head.decode()
                self.seen.append(text)
                wanted = None if self.login is None else \
                    "Proxy-Authorization: Basic " + base64.b64encode(self.login.encode()).decode()
                ok = text.startswith("CONNECT ") and (wanted is None or wanted in text)
                conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n" if ok else
                             b"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")

    def close(self):
        self.sock.close()


@pytest.fixture
def proxied_client(settings):
    app = create_app(replace(settings, model_registry="registry.test:443"))
    from fastapi.testclient import TestClient
    with TestClient(app, base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = app.state.runtime.token
        yield c


def test_proxy_test_tunnels_to_the_registry_and_names_407(proxied_client, monkeypatch):
    monkeypatch.setattr(network_proxy, "keyring", _FakeKeyring())
    proxy = _ConnectProxy("ana:pw")
    try:
        url = f"http://127.0.0.1:{proxy.port}"
        good = proxied_client.post("/settings/proxy/test",
                                   json={"url": url, "username": "ana", "password": "pw"}).json()["data"]
        assert good["ok"] is True
        assert proxy.seen[-1].startswith("CONNECT registry.test:443 HTTP/1.1")
        bad = proxied_client.post("/settings/proxy/test",
                                  json={"url": url, "username": "ana", "password": "no"}).json()["data"]
        assert bad["ok"] is False and "407" in bad["message"]
    finally:
        proxy.close()
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        url = f"http://127.0.0.1:{s.getsockname()[1]}"
    refused = proxied_client.post("/settings/proxy/test", json={"url": url}).json()["data"]
    assert refused["ok"] is False and "refused" in refused["message"]
    proxied_client.post("/settings/offline", json={"enabled": True})
    assert proxied_client.post("/settings/proxy/test", json={"url": url}).status_code == 409


def test_release_notes_keep_every_version_newest_first(client):
    assert client.get("/settings/release-notes").json()["data"]["entries"] == []
    for version, notes in (("0.2.13", "older"), ("0.2.14", "newer")):
        client.post("/settings/release-notes/installed", json={"version": version, "notes": notes})
    entries = client.get("/settings/release-notes").json()["data"]["entries"]
    assert [(e["version"], e["notes"]) for e in entries] == [("0.2.14", "newer"), ("0.2.13", "older")]


def test_update_check_and_citation(client):
    assert client.get("/settings/update-check").json()["data"] == {"last_checked_at": None,
                                                                 "last_outcome": None}
    client.post("/settings/update-check", json={"outcome": "failed"})
    got = client.get("/settings/update-check").json()["data"]
    assert got["last_outcome"] == "failed" and got["last_checked_at"]
    cite = client.get("/settings/citation/tool").json()["data"]
    assert cite["cff"].startswith("cff-version:") and cite["bibtex"].startswith("@software{")


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
def test_mac_removal_is_not_offered_here(client):
    assert client.get("/mac-uninstall/plan").json()["data"]["reason"] == "not_macos"
    assert client.post("/mac-uninstall/execute", json={"nonce": "x", "remove_data": True}).status_code == 409


def test_downloads_go_through_the_saved_proxy_with_the_keyring_password(client, monkeypatch):
    from orven_backend.installs import fetch
    ring = _FakeKeyring()
    monkeypatch.setattr(network_proxy, "keyring", ring)
    client.post("/settings/proxy", json={"url": "http://proxy.example.com:8080", "username": "ana b",
                                         "password": "p@ss"})

    def proxies(url):
        found = [h.proxies for h in fetch._opener(url).handlers
                 if isinstance(h, fetch.urllib.request.ProxyHandler)]
        return found[0] if found else {}

    assert proxies("https://downloads.example.org/x.tar")["https"] == \
        "http://ana%20b:p%40ss@proxy.example.com:8080"
    # Requests to this computer never see a proxy.
    assert proxies("http://127.0.0.1:9/x") == {}
    client.post("/settings/proxy", json={"url": "", "username": "", "password": ""})
    assert network_proxy.download_proxies() == {}


def test_the_engine_reaches_the_proxy_through_a_relay_that_adds_the_login(client, settings,
                                                                         monkeypatch):
    from orven_backend.installs.engine_setup import engine_environment
    ring = _FakeKeyring()
    monkeypatch.setattr(network_proxy, "keyring", ring)
    proxy = _ConnectProxy("ana:s3cret-pw")
    try:
        client.post("/settings/proxy", json={"url": f"http://127.0.0.1:{proxy.port}",
                                             "username": "ana", "password": "s3cret-pw"})
        env = engine_environment(settings.data_dir, 11434)
        relay = env["HTTPS_PROXY"]
        assert "s3cret-pw" not in " ".join(env.values())
        parts = urllib.parse.urlsplit(relay)

        def tunnel(login: str | None) -> bytes:
            with socket.create_connection((parts.hostname, parts.port), timeout=5) as s:
                head = "CONNECT registry.test:443 HTTP/1.1\r\nHost: registry.test:443\r\n"
                if login:
                    head += f"Proxy-Authorization: Basic {base64.b64encode(login.encode()).decode()}\r\n"
                s.sendall((head + "\r\n").encode())
                return s.recv(1024)

        # With the relay's key, the proxy sees the real login and opens the tunnel.
        assert tunnel(f"orven:{parts.password}").startswith(b"HTTP/1.1 200")
        # Without the key (another account on this computer), the relay refuses.
        assert tunnel(None).startswith(b"HTTP/1.1 407")
        assert tunnel("orven:guess").startswith(b"HTTP/1.1 407")
    finally:
        proxy.close()
        client.post("/settings/proxy", json={"url": "", "username": "", "password": ""})
