#!/usr/bin/env python3
"""Builds a tar archive from a JSON list of entries, for tests of the update
helper, including entries no honest packer would write.

    make_tar.py OUT.tar[.gz] ENTRIES.json

Each entry: {"name": "...", "type": "file"|"dir"|"symlink"|"hardlink",
"content": "text", "link": "target", "mode": 493, "pax": {"path": "..."}}.
"pax" records are written as given, ahead of the entry, even where they
disagree with its plain header (a "path" holding a NUL byte, say).
"""
import io
import json
import sys
import tarfile

KINDS = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE}


def main():
    out, entries_file = sys.argv[1], sys.argv[2]
    with open(entries_file) as f:
        entries = json.load(f)
    mode = "w:gz" if out.endswith(".gz") else "w"
    with tarfile.open(out, mode, format=tarfile.PAX_FORMAT) as tar:
        for e in entries:
            info = tarfile.TarInfo(e["name"])
            info.type = KINDS[e.get("type", "file")]
            info.mode = e.get("mode", 0o755 if info.type == tarfile.DIRTYPE else 0o644)
            data = None
            if info.type == tarfile.REGTYPE:
                data = e.get("content", "").encode()
                info.size = len(data)
            if "link" in e:
                info.linkname = e["link"]
            info.pax_headers = e.get("pax", {})
            tar.addfile(info, io.BytesIO(data) if data is not None else None)


if __name__ == "__main__":
    main()
