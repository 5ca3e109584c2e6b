"""Hardware tiers, the model list and the model setting, all from the one model
catalogue, on computers of several sizes."""

from __future__ import annotations

import shutil

import pytest

from orven_backend.analysis import column_limits
from orven_backend.core import model_catalogue
from orven_backend.engine import hardware


@pytest.fixture
def computer(monkeypatch):
    def use(tier: str, ram_gb: float) -> None:
        profile = {"tier": tier, "ram_gb": ram_gb, "num_threads": 4, "cpu_name": "test",
                   "cpu_cores": 4, "logical_processors": 4, "os": "Linux",
                   "recommended_model": hardware.recommended_model(tier, ram_gb), "ollama_env": {}}
        monkeypatch.setattr(hardware, "profile", lambda: profile)
    return use


@pytest.mark.parametrize("tier,ram,recommended,selectable", [
    ("cpu", 4, 1, [1]),
    ("cpu", 8, 2, [1, 2]),
    ("cpu", 64, 2, [1, 2, 3, 4, 5]),
    ("nvidia", 16, 3, [1, 2, 3, 4]),
    ("apple_silicon", 8, 2, [1, 2]),
])
def test_tiers_follow_the_memory_rule(client, computer, settings, tier, ram, recommended,
                                      selectable):
    computer(tier, ram)
    data = client.get("/hardware/tiers").json()["data"]
    assert data["recommended_tier"] == recommended and data["selectable_tiers"] == selectable
    assert data["recommended_model"] == data["tier_default_model"][str(recommended)]
    assert client.get("/hardware").json()["data"]["recommended_model"] == data["recommended_model"]
    for key, model_id in data["tier_default_model"].items():
        model = model_catalogue.BY_ID[model_id]
        # A model fits when its size, half again for context and 2 GB for the rest fit.
        fits = model.size_gb * 1.5 + 2 <= ram
        assert (int(key) in selectable) is fits
        assert data["tier_default_model_size_gb"][key] == model.size_gb
        if fits:
            # Words per second = memory speed / model size; the estimate is 50 words.
            speed = model_catalogue.MEMORY_GB_PER_S[tier] / model.size_gb
            assert data["tier_default_seconds"][key] == pytest.approx(50 / speed, abs=0.05)
            assert "not measured on this computer" in data["tier_estimate_basis"][key]
            assert key not in data["lock_info"]
        else:
            assert data["tier_default_seconds"][key] is None
            assert data["tier_over_time_limit"][key] is True
            assert f"this computer has {ram:g} GB" in data["lock_info"][key]["message"]
    free = shutil.disk_usage(settings.data_dir).free / 1e9
    assert data["free_disk_gb"] == pytest.approx(free, abs=0.5)


def test_the_model_list_fits_the_computer_and_keeps_the_family_order(client, computer):
    computer("cpu", 16)
    data = client.get("/hardware/model-options", params={"mode": "advanced"}).json()["data"]
    models = data["models"]
    assert data["max_model_gb"] == pytest.approx((16 - 2) / 1.5, abs=0.05)
    assert models and all(m["size_gb"] <= data["max_model_gb"] for m in models)
    families = [m["family"] for m in models]
    assert families == sorted(families, key=model_catalogue.FAMILIES.index)
    assert [m["id"] for m in models if m["recommended"]] == ["qwen2.5:3b"]
    by_id = {m["id"]: m for m in models}
    assert by_id["qwen2.5:3b"]["licence"]["non_commercial"] is True
    assert by_id["phi3.5:3.8b"]["licence"]["name"] == "MIT"
    assert all(m["column_limit"] == column_limits.limit_of(m["id"]) for m in models)
    assert "nomic-embed-text" not in by_id and "qwen2.5:32b" not in by_id
    simple = client.get("/hardware/model-options").json()["data"]["models"]
    assert {m["id"] for m in simple} <= set(model_catalogue.TIER_DEFAULT.values())
    # The page may name the RAM it knows; a computer of 4 GB fits only the smallest models.
    small = client.get("/hardware/model-options",
                       params={"mode": "advanced", "ram_gb": 4}).json()["data"]["models"]
    assert small and all(m["min_ram_gb"] <= 4 for m in small)


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("params", [{"mode": "everything"}, {"ram_gb": 0}, {"ram_gb": "x"}])
def test_bad_model_list_requests_are_refused(client, params):
    assert client.get("/hardware/model-options", params=params).status_code == 422


@pytest.mark.parametrize("ram,fell_back", [(64, False), (9.2, True)])
def test_the_model_setting_says_which_roles_share_the_chat_model(client, computer, ram,
                                                                 fell_back):
    computer("cpu", ram)
    reply = client.post("/settings/model", json={"model": "qwen2.5:7b",
                                                 "source": "auto_recommended"})
    assert reply.status_code == 200
    roles = reply.json()["data"]["roles"]
    assert roles["chat"] == {"model": "qwen2.5:7b", "fell_back": False}
    assert roles["embedding"]["fell_back"] is fell_back
    assert roles["embedding"]["model"] == ("qwen2.5:7b" if fell_back else "nomic-embed-text")
    assert client.get("/settings").json()["data"]["model"] == "qwen2.5:7b"


def test_only_offered_or_held_models_can_be_chosen(client, engine):
    engine.models = [{"name": "my-own-model:latest"}]
    assert client.post("/settings/model", json={"model": "my-own-model:latest"}).status_code == 200
    for model in ("nomic-embed-text", "never-heard-of:1b"):
        reply = client.post("/settings/model", json={"model": model})
        assert reply.status_code == 422 and reply.json()["error_code"] == "unknown_model"
    assert client.post("/settings/model", json={"model": "x", "source": "other"}).status_code == 422
    assert client.get("/settings").json()["data"]["model"] == "my-own-model:latest"
