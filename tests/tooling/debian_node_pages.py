#!/usr/bin/env python3
"""Builds the pages and runs the page tests under Debian 12's own Node 18, whatever node the machine has: nodejs,
libnode and the packages of theirs this machine lacks are fetched with `apt-get download` and unpacked with
`dpkg-deb -x` into a temporary folder. Debian's node reads some of its built-in modules from /usr/share/nodejs, so it
runs in a private mount namespace that lays the unpacked /usr/share over the real one; the installed node and
/usr/share stay as they are. Exits 77 (skipped) with one line when the packages cannot be fetched.

Usage: debian_node_pages.py FRONTEND_DIR"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

SKIPPED = 77
NODE_LINE = "18."  # Debian 12's nodejs


def say(line):
    print(f"debian_node_pages: {line}", flush=True)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def debian_node_version():
    """The newest nodejs 18 the package lists offer, or None."""
    found = run(["apt-cache", "madison", "nodejs"])
    versions = [fields[1].strip() for fields in (line.split("|") for line in found.stdout.splitlines())
                if len(fields) >= 3 and fields[1].strip().startswith(NODE_LINE)]
    return versions[0] if versions else None


def installed(name):
    return run(["dpkg-query", "-W", "-f=${Status}", name]).stdout.endswith("ok installed")


def dependencies(spec):
    """Each Depends/Pre-Depends group of a package as [(name, exact version or None), ...] alternatives."""
    shown = run(["apt-cache", "show", "--no-all-versions", spec])
    if shown.returncode != 0:
        raise LookupError(f"apt-cache knows no {spec}")
    groups = []
    for line in shown.stdout.splitlines():
        field, _, value = line.partition(":")
        if field not in ("Depends", "Pre-Depends"):
            continue
        for group in value.split(","):
            alternatives = []
            for alternative in group.split("|"):
                match = re.match(r"\s*([^\s:(]+)(?::\S+)?\s*(?:\(\s*(=|>=|<=|<<|>>)\s*([^)\s]+)\s*\))?", alternative)
                alternatives.append((match.group(1), match.group(3) if match.group(2) == "=" else None))
            groups.append(alternatives)
    return groups


def packages_to_fetch(version):
    """nodejs and everything below it that is not installed, as name=version specs where a version is pinned."""
    chosen = {"nodejs": version}
    queue = [("nodejs", version)]
    while queue:
        name, pinned = queue.pop()
        for alternatives in dependencies(f"{name}={pinned}" if pinned else name):
            if any(alt in chosen or installed(alt) for alt, _ in alternatives):
                continue
            alt, alt_version = alternatives[0]
            chosen[alt] = alt_version
            queue.append((alt, alt_version))
    return [f"{name}={pinned}" if pinned else name for name, pinned in sorted(chosen.items())]


def fetch_and_unpack(specs, work):
    debs = os.path.join(work, "debs")
    root = os.path.join(work, "root")
    os.makedirs(debs)
    # As root, apt would hand the download to its own user, which cannot enter the private temporary folder.
    sandbox = ["-o", "APT::Sandbox::User=root"] if os.geteuid() == 0 else []
    fetched = run(["apt-get", "download", "-q", *sandbox, *specs], cwd=debs)
    if fetched.returncode != 0:
        reason = (fetched.stderr.strip().splitlines() or ["apt-get download failed"])[-1]
        return None, reason
    for deb in sorted(glob.glob(os.path.join(debs, "*.deb"))):
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return root, None


def in_debian_node(root, command, cwd):
    """Runs a command with the unpacked node first on PATH, its libraries found and its /usr/share in place."""
    libraries = [d for d in glob.glob(os.path.join(root, "usr", "lib", "*-linux-gnu")) +
                 glob.glob(os.path.join(root, "lib", "*-linux-gnu")) if os.path.isdir(d)]
    env = dict(os.environ, PATH=os.path.join(root, "usr", "bin") + os.pathsep + os.environ["PATH"],
               LD_LIBRARY_PATH=os.pathsep.join(libraries + [os.environ.get("LD_LIBRARY_PATH", "")]).rstrip(os.pathsep))
    overlay = (f'mount -t overlay overlay -o "lowerdir={os.path.join(root, "usr", "share")}:/usr/share" /usr/share'
               ' && exec "$@"')
    return subprocess.run(["unshare", "--map-root-user", "--mount", "sh", "-c", overlay, "sh", *command],
                          cwd=cwd, env=env)


def package_bin(frontend, package, name):
    with open(os.path.join(frontend, "node_modules", package, "package.json"), encoding="utf-8") as f:
        bins = json.load(f)["bin"]
    return os.path.join(frontend, "node_modules", package, bins[name] if isinstance(bins, dict) else bins)


def main(frontend):
    frontend = os.path.abspath(frontend)
    if not os.path.isdir(os.path.join(frontend, "node_modules")):
        say(f"FAILED: no {frontend}/node_modules; run scripts/deps first")
        return 1
    version = debian_node_version()
    if version is None:
        say(f"skipped: the package lists offer no nodejs {NODE_LINE}x (not a Debian 12 machine, or apt-get update "
            "has not run)")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="lk-debian-node.") as work:
        try:
            specs = packages_to_fetch(version)
        except LookupError as error:
            say(f"skipped: cannot fetch Debian's nodejs {version}: {error}")
            return SKIPPED
        root, reason = fetch_and_unpack(specs, work)
        if root is None:
            say(f"skipped: cannot fetch Debian's nodejs {version} ({' '.join(specs)}): {reason}")
            return SKIPPED
        say(f"unpacked {' '.join(specs)}")
        steps = [
            ("node's version", ["node", "-e", f"if (!process.version.startsWith('v{NODE_LINE}')) "
                                              "throw new Error('not Node 18: ' + process.version)"]),
            ("the page build", ["node", package_bin(frontend, "vite", "vite"), "build",
                                "--outDir", os.path.join(work, "dist"), "--emptyOutDir", "--logLevel", "warn"]),
            ("the page tests", ["node", package_bin(frontend, "vitest", "vitest"), "run"]),
        ]
        for what, command in steps:
            if in_debian_node(root, command, frontend).returncode != 0:
                say(f"FAILED: {what} under Debian's node {version}")
                return 1
        if not os.path.isfile(os.path.join(work, "dist", "index.html")):
            say("FAILED: the page build wrote no index.html")
            return 1
    say(f"ok: the page build and the page tests pass under Debian's node {version}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
