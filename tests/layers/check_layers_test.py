#!/usr/bin/env python3
"""The layering check itself: it must pass a tree that keeps the rule and
name the fault in one that breaks it (a check that always passes would hide
every later slip)."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# A tree that keeps the rule: each layer includes only downwards.
GOOD = {
    "config/app_config.h": "",
    "config/assets/asset_table.h": '#include "core/result.h"\n',
    "src/core/result.h": "",
    "src/core/data_dir.cpp": '#include "core/result.h"\n#include "config/app_config.h"\n',
    "src/os/process.h": '#include "core/result.h"\n#include <vector>\n',
    "src/app/app.h": '#include "core/result.h"\n',
    "src/lifecycle/backend_start.h": '#include "app/app.h"\n#include "os/process.h"\n',
    "src/desktop/tray.cpp": '#include "lifecycle/backend_start.h"\n#include "generated_table.h"\n',
    "src/host/host_app.cpp": '#include "assets/asset_table.h"\n#include "app/app.h"\n',
    "src/main/startup.cpp": '#include "host/host_app.cpp"\n#include "desktop/tray.cpp"\n',
    "src/update/helper/main.cpp": '#include "tar.h"\n',
    "src/update/helper/tar.h": "",
}

# Each case adds or replaces files of the good tree; the output must name the fault.
CASES = [
    ("core includes the os layer", {"src/core/result.h": '#include "os/process.h"\n'}, "src/core/result.h: includes \"os/process.h\""),
    ("os includes the app interface", {"src/os/process.h": '#include "app/app.h"\n'}, "above its own platform layer"),
    ("an area includes the application", {"src/lifecycle/backend_start.h": '#include "main/startup.cpp"\n'}, "from the application layer"),
    ("an area reaches into the host", {"src/desktop/tray.cpp": '#include "host/host_app.cpp"\n'}, "from the host layer, above its own areas layer"),
    ("the rest of config reaches an area", {"config/assets/asset_table.h": '#include "host/host_app.cpp"\n'}, "config/assets/asset_table.h"),
    ("two areas include each other", {"src/lifecycle/backend_start.h": '#include "desktop/tray.cpp"\n'}, "circle: src/desktop -> src/lifecycle -> src/desktop"),
    ("a folder without a layer", {"src/newarea/thing.cpp": '#include "core/result.h"\n'}, "src/newarea/thing.cpp: its folder has no layer"),
]


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in tree.items():
            path = Path(root) / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_keeps_the_rule_passes(self):
        code, out = run(GOOD)
        self.assertEqual(code, 0, out)

    def test_each_fault_fails_and_is_named(self):
        for name, change, expected in CASES:
            with self.subTest(name):
                code, out = run({**GOOD, **change})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
