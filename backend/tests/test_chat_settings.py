"""Chat preferences in Settings: each is checked on the way in, and the chat answer
worded by the model is asked for with them."""

from __future__ import annotations

import pandas as pd
import pytest

from orven_backend.chat import settings as chat_settings
from orven_backend.engine import hardware
from orven_backend.store.settings import kv

COMMENTS = pd.DataFrame({"comment": ["parking was hard", "the wait was long", "friendly staff"],
                         "visits": [7, 2, 3]})


@pytest.fixture
def tier(monkeypatch):
    def use(name: str, ram_gb: float = 16.0) -> None:
        real = hardware.profile()
        monkeypatch.setattr(hardware, "profile", lambda: {**real, "tier": name, "ram_gb": ram_gb})
    return use


# A refusal leaves the application as it found it, for the next to take.
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("path, body, status", [
    ("/settings/temperature", {"temperature": 0}, 200),
    ("/settings/temperature", {"temperature": 2}, 200),
    ("/settings/temperature", {"temperature": 2.1}, 422),
    ("/settings/temperature", {"temperature": -0.1}, 422),
    ("/settings/temperature", {"temperature": "hot"}, 422),
    ("/settings/token-budget", {"token_budget": 400}, 200),
    ("/settings/token-budget", {"token_budget": 1200}, 200),
    ("/settings/token-budget", {"token_budget": 1300}, 422),  # over the processor-only most
    ("/settings/token-budget", {"token_budget": 399}, 422),
    ("/settings/token-budget", {"token_budget": 800.5}, 422),
    ("/settings/system-prompt", {"system_prompt": "x" * 4000}, 200),
    ("/settings/system-prompt", {"system_prompt": "x" * 4001}, 422),
    ("/settings/embed-row-limit", {"embed_row_limit": 49}, 422),
    ("/settings/embed-row-limit", {"embed_row_limit": "many"}, 422),
])
def test_settings_are_checked_and_a_refusal_changes_nothing(client, tier, path, body, status):
    tier("cpu")
    before = client.get("/settings").json()["data"]
    reply = client.post(path, json=body)
    assert reply.status_code == status, reply.text
    if status == 422:
        assert reply.json()["error"]
        assert client.get("/settings").json()["data"] == before


def test_saved_values_read_back(client, tier):
    tier("nvidia")
    client.post("/settings/temperature", json={"temperature": 0})
    client.post("/settings/token-budget", json={"token_budget": 1800})
    data = client.get("/settings").json()["data"]
    assert (data["temperature"], data["token_budget"]) == (0, 1800)
    client.post("/settings/system-prompt", json={"system_prompt": "Plain words, please."})
    assert client.get("/settings/system-prompt").json()["data"] == {
        "system_prompt": "Plain words, please."}


@pytest.mark.parametrize("ram_gb, configured, effective, cap", [
    (32, 4000, 4000, 5000),
    (32, 9000, 5000, 5000),   # above what memory allows: the cap is used
    (4, 2000, 1000, 1000),
    (12, 50, 50, 2500),
])
def test_index_coverage_is_capped_by_memory(client, tier, ram_gb, configured, effective, cap):
    tier("cpu", ram_gb)
    saved = client.post("/settings/embed-row-limit", json={"embed_row_limit": configured})
    assert saved.json()["data"] == {"configured": configured, "effective": effective,
                                    "hardware_cap": cap, "minimum": 50}
    read = client.get("/settings/embed-row-limit").json()
    assert read["data"]["effective"] == effective and read["effective"] == effective


def test_a_stored_budget_beyond_the_hardware_is_held_to_it(store):
    kv.put(store, chat_settings.TOKEN_BUDGET_KEY, 2000)
    assert chat_settings.token_budget(store, "cpu") == 1200
    kv.put(store, chat_settings.TEMPERATURE_KEY, "warm")
    assert chat_settings.temperature(store) == chat_settings.DEFAULT_TEMPERATURE


def test_the_worded_answer_uses_style_memory_and_instructions(client, engine, upload, store,
                                                               tier):
    tier("cpu")
    kv.put(store, "settings.model", "qwen2.5:3b")
    dataset = upload(COMMENTS, "comments")
    client.post("/settings/temperature", json={"temperature": 0.7})
    client.post("/settings/token-budget", json={"token_budget": 900})
    client.post("/settings/system-prompt", json={"system_prompt": "Use British spelling."})
    engine.plans.append({"intent": "search", "measure": None, "aggregate": None,
                         "group_by": [], "filters": [], "order": None, "limit": None})
    engine.reply_words = ["Row [1] says parking was hard."]
    reply = client.post("/chat/query", json={"question": "What do people say about parking?",
                                             "dataset_id": dataset["id"]})
    assert reply.status_code == 200, reply.text
    chats = [r.body for r in engine.requests if r.path == "/api/chat"]
    worded = [b for b in chats if b.get("format") is None]
    planned = [b for b in chats if b.get("format") is not None]
    assert worded and planned
    assert worded[-1]["options"] == {"temperature": 0.7, "num_ctx": 900}
    assert any("Use British spelling." in m["content"] for m in worded[-1]["messages"])
    # Plans stay exact whatever the style.
    assert all(b["options"]["temperature"] == 0 for b in planned)
    assert not any("British" in m["content"] for b in planned for m in b["messages"])
