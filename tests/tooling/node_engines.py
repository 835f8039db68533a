#!/usr/bin/env python3
"""Fails when a package in the pages' lock file declares a Node range that leaves out the pages' Node floor (the
lowest version in frontend/package.json's own `engines.node`), so the locked tooling keeps running on Debian 12's
own node.

Usage: node_engines.py LOCK_FILE PACKAGE_JSON"""
import json
import re
import sys

VERSION = re.compile(r"^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$")
COMPARATOR = re.compile(r"^(<=|>=|<|>|=|\^|~>|~)?\s*(\S+)$")


class RangeError(ValueError):
    pass


def parse_version(text):
    """(major, minor, patch) with None for a wildcard or a missing part, and the prerelease tuple."""
    match = VERSION.match(text)
    if not match:
        raise RangeError(f"not a version: {text!r}")
    parts = [None if p is None or p in "xX*" else int(p) for p in match.groups()[:3]]
    for i in range(1, 3):  # a part after a wildcard is a wildcard too: 1.x.3 is 1.x
        if parts[i - 1] is None:
            parts[i] = None
    prerelease = tuple(int(p) if p.isdigit() else p for p in match.group(4).split(".")) if match.group(4) else ()
    return tuple(parts), prerelease


def key(numbers, prerelease=()):
    """Orders versions as semver does; a prerelease comes before its release."""
    tag = (1,) if not prerelease else (0,) + tuple((0, p, "") if isinstance(p, int) else (1, 0, p)
                                                   for p in prerelease)
    return tuple(numbers) + (tag,)


def bump(numbers, index):
    """The first version past every version that shares the first `index + 1` parts."""
    out = [n or 0 for n in numbers[:index + 1]] + [0] * (2 - index)
    out[index] += 1
    return key(out, (0,))  # below every prerelease of the bumped version


def bounds(operator, text):
    """The comparator as a list of (test, key) bounds, as semver reads it: missing parts are wildcards."""
    numbers, prerelease = parse_version(text)
    known = sum(n is not None for n in numbers)  # how many leading parts are given
    if known == 0:  # "*" under an operator: "<*" and ">*" admit nothing, the others everything
        return [("<", key((0, 0, 0), (0,)))] if operator in ("<", ">") else []
    low = key([n or 0 for n in numbers], prerelease)
    past = bump(numbers, known - 1)  # the first version past the given parts
    if operator in (None, "="):
        return [("=", low)] if known == 3 else [(">=", low), ("<", past)]
    if operator == ">=":
        return [(">=", low)]
    if operator == "<":
        return [("<", low if known == 3 else key([n or 0 for n in numbers], (0,)))]
    if operator == ">":
        return [(">", low)] if known == 3 else [(">=", past)]
    if operator == "<=":
        return [("<=", low)] if known == 3 else [("<", past)]
    if operator in ("~", "~>"):
        return [(">=", low), ("<", bump(numbers, min(known - 1, 1)))]
    # "^": up to the next change of the first part that is not zero, or of the last given part if all are zero
    first = next((i for i, n in enumerate(numbers[:known]) if n), known - 1)
    return [(">=", low), ("<", bump(numbers, first))]


def comparator_set(text):
    """One `||`-part of a range as a list of bounds: a hyphen range or comparators separated by spaces."""
    if text == "":
        return []
    hyphen = re.match(r"^(\S+)\s+-\s+(\S+)$", text)
    if hyphen:
        return bounds(">=", hyphen.group(1)) + bounds("<=", hyphen.group(2))
    # An operator may be followed by spaces before its version (">= 14").
    tokens = re.findall(r"(?:<=|>=|<|>|=|\^|~>|~)?\s*[^\s<>=^~]+", text)
    if "".join(t.replace(" ", "") for t in tokens) != text.replace(" ", ""):
        raise RangeError(f"not a range: {text!r}")
    out = []
    for token in tokens:
        operator, version = COMPARATOR.match(token.strip()).groups()
        out += bounds(operator, version)
    return out


TESTS = {"=": lambda a, b: a == b, "<": lambda a, b: a < b, "<=": lambda a, b: a <= b,
         ">": lambda a, b: a > b, ">=": lambda a, b: a >= b}


def satisfies(version, range_text):
    """Whether a plain version (no prerelease) lies in a semver range."""
    numbers, prerelease = parse_version(version)
    if None in numbers or prerelease:
        raise RangeError(f"not a plain version: {version!r}")
    wanted = key(numbers)
    return any(all(TESTS[test](wanted, bound) for test, bound in comparator_set(part.strip()))
               for part in range_text.split("||"))


def floor(package_json):
    """The lowest Node version the pages' own `engines.node` (">=X.Y[.Z]") admits."""
    declared = package_json.get("engines", {}).get("node", "")
    match = re.fullmatch(r">=\s*v?(\d+)(?:\.(\d+))?(?:\.(\d+))?", declared.strip())
    if not match:
        raise RangeError(f"frontend/package.json's engines.node is {declared!r}, not \">=X.Y.Z\"")
    return ".".join(part or "0" for part in match.groups())


def excluding(lock, version):
    """(package path, its range or the reason it cannot be read) for each locked package that leaves out
    `version`."""
    out = []
    for path, entry in sorted(lock.get("packages", {}).items()):
        engines = entry.get("engines")
        node = engines.get("node") if isinstance(engines, dict) else None
        if node is None:
            continue
        try:
            if not isinstance(node, str) or not satisfies(version, node):
                out.append((path or "(the project)", node))
        except RangeError as error:
            out.append((path, f"{node!r}: {error}"))
    return out


def main(lock_path, package_path):
    with open(package_path, encoding="utf-8") as f:
        version = floor(json.load(f))
    with open(lock_path, encoding="utf-8") as f:
        lock = json.load(f)
    found = excluding(lock, version)
    for path, node in found:
        print(f"node_engines: {path} needs node {node}, which leaves out {version}", file=sys.stderr)
    if found:
        return 1
    print(f"node_engines: every package in {lock_path} runs on node {version}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
