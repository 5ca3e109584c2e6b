#!/usr/bin/env python3
"""Makes a signed update package of an install tree, and the release manifest
that offers it.

    make-update-package.py --tree BUILD --version 0.2.15 --key release.key \
        --url https://updates.orven.app/orven-0.2.15-linux-x86_64.tar.gz --out DIR [--notes TEXT]

Writes DIR/orven-<version>-linux-x86_64.tar.gz, its minisign signature, and
DIR/latest.json. The update helper refuses links that leave the tree, so a link
to an absolute path (the backend's interpreter) is packed as a copy of the
file it names.
"""
import argparse
import base64
import datetime
import json
import os
import subprocess
import sys
import tarfile

# What the install tree holds; the shell and its update helper are required.
REQUIRED = ["orven", "orven-update-helper"]
OPTIONAL = ["backend", "duckdb_extensions", "models"]


def add(tar, tree, rel):
    path = os.path.join(tree, rel)
    if os.path.islink(path):
        target = os.readlink(path)
        if os.path.isabs(target):
            tar.add(os.path.realpath(path), arcname=rel, recursive=False)
        else:
            tar.add(path, arcname=rel, recursive=False)
        return
    tar.add(path, arcname=rel, recursive=False)
    if os.path.isdir(path):
        for name in sorted(os.listdir(path)):
            add(tar, tree, os.path.join(rel, name))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tree", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--key", required=True, help="minisign secret key")
    p.add_argument("--url", required=True, help="where the package will be served")
    p.add_argument("--out", required=True)
    p.add_argument("--notes")
    a = p.parse_args()

    for rel in REQUIRED:
        if not os.path.exists(os.path.join(a.tree, rel)):
            sys.exit(f"the install tree has no {rel}")
    os.makedirs(a.out, exist_ok=True)
    package = os.path.join(a.out, f"orven-{a.version}-linux-x86_64.tar.gz")
    with tarfile.open(package, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for rel in REQUIRED + OPTIONAL:
            if os.path.lexists(os.path.join(a.tree, rel)):
                add(tar, a.tree, rel)

    signature = package + ".minisig"
    subprocess.run(["minisign", "-S", "-s", a.key, "-m", package, "-x", signature,
                    "-t", f"orven {a.version}"], check=True, stdin=sys.stdin)
    with open(signature, "rb") as f:
        encoded = base64.b64encode(f.read()).decode()
    manifest = {
        "version": a.version,
        "notes": a.notes,
        "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "platforms": {"linux-x86_64": {"url": a.url, "signature": encoded}},
    }
    with open(os.path.join(a.out, "latest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    print(package)


if __name__ == "__main__":
    main()
