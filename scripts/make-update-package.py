#!/usr/bin/env python3
"""Makes a signed update package of an install tree, and the release manifest
that offers it.

    make-update-package.py --tree BUILD --version 0.2.15 --key release.key \
        --url https://updates.orven.app/orven-0.2.15-linux-x86_64.tar.gz --out DIR [--notes TEXT]

Writes DIR/orven-<version>-linux-x86_64.tar.gz, its minisign signature, and
DIR/latest.json. The update helper refuses links that leave the tree, so a link
to an absolute path (the backend's interpreter) is packed as a copy of the
file it names; a tree holding a link that leaves it in any other way, or an
absolute link to a folder, is refused before anything is written or signed.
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
# What a tree gathers on the machine it runs on, which another machine would only ignore:
# the backend's kept library check and the build's lint caches.
LEFT_OUT = {"orven-capabilities.json", "check-caches"}


class Refused(Exception):
    pass


def check_relative_link(rel, target):
    """Refuses a relative link the update helper would refuse: one that climbs
    above the tree from its own folder, or climbs after a name (which could
    leave the tree through another link)."""
    depth = rel.count("/")
    named = False
    for part in target.split("/"):
        if part == "..":
            depth -= 1
            if named or depth < 0:
                raise Refused(f"the link {rel} -> {target} leaves the tree")
        elif part not in ("", "."):
            depth += 1
            named = True


def plan(tree, rel, out):
    """Appends (source path, name in the package) for `rel` and what it holds,
    refusing what the update helper would refuse, so nothing is signed that
    cannot be applied."""
    path = os.path.join(tree, rel)
    if os.path.islink(path):
        target = os.readlink(path)
        if not os.path.isabs(target):
            check_relative_link(rel, target)
            out.append((path, rel))
            return
        # An absolute link names something of the build machine: the file it
        # names is packed in its place. A folder is not copied (its own links
        # would need the same care), and a link to nothing cannot be packed.
        real = os.path.realpath(path)
        if not os.path.isfile(real):
            kind = "a folder" if os.path.isdir(real) else "nothing"
            raise Refused(f"the absolute link {rel} -> {target} names {kind}; "
                          "make it relative or replace it with a copy")
        out.append((real, rel))
        return
    out.append((path, rel))
    if os.path.isdir(path):
        for name in sorted(os.listdir(path)):
            if name not in LEFT_OUT:
                plan(tree, os.path.join(rel, name), out)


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
    entries = []
    try:
        for rel in REQUIRED + OPTIONAL:
            if os.path.lexists(os.path.join(a.tree, rel)):
                plan(a.tree, rel, entries)
    except Refused as refused:
        sys.exit(f"not packed: {refused}")
    os.makedirs(a.out, exist_ok=True)
    package = os.path.join(a.out, f"orven-{a.version}-linux-x86_64.tar.gz")
    with tarfile.open(package, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for source, rel in entries:
            tar.add(source, arcname=rel, recursive=False)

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
