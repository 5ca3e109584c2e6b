"""The hardware profile: processor, memory and accelerator, read from the system."""

from __future__ import annotations

import functools
import os
import platform
import shutil
from pathlib import Path
from typing import Any

from ..core import model_catalogue


def _cpu_name() -> str:
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.lower().startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def _physical_cores() -> int:
    """Distinct (physical id, core id) pairs; falls back to the logical count."""
    pairs: set[tuple[str, str]] = set()
    phys = core = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            key, _, value = line.partition(":")
            key = key.strip()
            if key == "physical id":
                phys = value.strip()
            elif key == "core id":
                core = value.strip()
            elif not line.strip() and core:
                pairs.add((phys, core))
                phys = core = ""
        if core:
            pairs.add((phys, core))
    except OSError:
        pass
    return len(pairs) or (os.cpu_count() or 1)


def _ram_gb() -> float:
    try:
        for line in Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemTotal:"):
                return round(int(line.split()[1]) / (1024 * 1024), 1)
    except (OSError, ValueError, IndexError):
        pass
    return 0.0


def _gpu_tier() -> str:
    if Path("/proc/driver/nvidia/version").exists():
        return "nvidia"
    # Render nodes name their kernel driver; AMD's discrete cards use amdgpu.
    try:
        for card in Path("/sys/class/drm").glob("card[0-9]*/device/driver"):
            if card.resolve().name == "amdgpu":
                return "amd"
    except OSError:
        pass
    return "cpu"


def recommended_model(tier: str, ram_gb: float) -> str:
    return model_catalogue.recommended_model(tier, ram_gb)


@functools.lru_cache(maxsize=1)
def profile() -> dict[str, Any]:
    tier = _gpu_tier()
    ram = _ram_gb()
    threads = os.cpu_count() or 1
    cores = _physical_cores()
    env = {"OLLAMA_NUM_GPU": "0"} if tier == "cpu" else {}
    return {
        "tier": tier,
        "ram_gb": ram,
        "num_threads": max(1, min(threads, cores)),
        "cpu_name": _cpu_name(),
        "cpu_cores": cores,
        "logical_processors": threads,
        "os": f"{platform.system()} {platform.release()}",
        "recommended_model": recommended_model(tier, ram),
        "ollama_env": env,
    }


def gpu_share(loaded: list[dict[str, Any]]) -> dict[str, Any]:
    """How much of the engine's loaded models sits in accelerator memory, from the sizes
    the engine reports per model (`size` in all, `size_vram` on the accelerator).
    The share is null when nothing is loaded or the sizes are not reported."""
    total = vram = 0
    for model in loaded:
        size, on_gpu = model.get("size"), model.get("size_vram")
        if isinstance(size, int) and size > 0:
            total += size
            vram += min(max(on_gpu, 0), size) if isinstance(on_gpu, int) else 0
    return {
        "loaded": bool(loaded),
        "gpu_active": vram > 0,
        "gpu_fraction": round(vram / total, 4) if total else None,
    }


# An import streams the file into the database in batches, so memory does not bound
# the file's size; the disk does. The file is on disk up to three times during an
# import (the spooled upload, the project's copy of the original, the table, which
# DuckDB keeps compressed and smaller than the text). Memory still bounds what a
# computer can work with comfortably afterwards: at most eight times its RAM.
UPLOAD_DISK_SHARE = 3
UPLOAD_RAM_FACTOR = 8


def upload_limit(data_dir: Path) -> dict[str, Any]:
    ram_bytes = int(_ram_gb() * (1 << 30))
    try:
        free = shutil.disk_usage(data_dir if data_dir.exists() else data_dir.parent).free
    except OSError:
        free = 0
    by_disk = free // UPLOAD_DISK_SHARE
    by_ram = ram_bytes * UPLOAD_RAM_FACTOR if ram_bytes else None
    limit = min(by_disk, by_ram) if by_ram is not None else by_disk
    return {"max_upload_bytes": int(limit), "ram_bytes": ram_bytes, "free_disk_bytes": int(free),
            "limited_by": "disk" if by_ram is None or by_disk <= by_ram else "ram",
            "rule": f"the smaller of free disk / {UPLOAD_DISK_SHARE} and RAM x {UPLOAD_RAM_FACTOR}"}


# An answer slower than this many seconds offers a faster model.
SLOW_ANSWER_OFFER_SECONDS = 20


def chat_limits(ram_gb: float, active_model: str | None) -> dict[str, Any]:
    """How many datasets one chat question may span on this computer, their summed file
    size, and the next smaller chat model than the active one (for the slow-answer
    offer), from the memory this computer has."""

    if ram_gb <= 0:
        datasets, reason = 1, "the memory of this computer is unknown"
    else:
        datasets = 1 if ram_gb < 8 else 2 if ram_gb < 16 else 3 if ram_gb < 32 else 4
        reason = f"{ram_gb:.0f} GB of memory"
    total_mb = 50 if ram_gb <= 0 else int(max(50, min(2048, ram_gb * 32)))
    current = model_catalogue.get(active_model)
    smaller = [m for m in model_catalogue.chat_models()
               if current is not None and m.size_gb < current.size_gb
               and model_catalogue.fits(m, ram_gb)]
    down = max(smaller, key=lambda m: m.size_gb) if smaller else None
    return {"max_datasets": datasets, "max_total_mb": total_mb, "reason": reason,
            "slow_answer_offer_seconds": SLOW_ANSWER_OFFER_SECONDS,
            "downgrade_model": down.id if down else None,
            "downgrade_model_display_name": down.display_name if down else None}
