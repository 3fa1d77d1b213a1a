#!/usr/bin/env python3
"""Fails when a source folder includes a folder that tests/arch/include_rules.txt does not allow.

Usage: check_includes.py <repository root> [<rules file>]
Prints every offending include as file:line and exits 1 when there is one (or when the table is
inconsistent); prints a one-line summary and exits 0 otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
IMPLIED_FOR_SERVICES = {"base", "platform", "net", "vek"}
KINDS = {"layer", "service", "gui", "app", "feature", "front"}
# The App is checked one level deeper: "app" is its aggregate (the files of src/app itself),
# "app/core" its shared core and "app/<feature>" each feature folder.
APP_CORE = "app/core"
# What no feature may include of another feature, whatever its row lists: the other's record and
# its handlers.
FEATURE_PRIVATE = re.compile(r"^(state\.hpp|update[^/]*\.(hpp|cpp))$")
# The headers of the App's aggregate that name every feature's record or the whole App: the App's
# own files include them, no feature and not the core.
WHOLE_APP = {"app/app.hpp", "app/slices.hpp", "app/handlers.hpp"}


def load_rules(path):
    rows, kinds, allow, problems = {}, {}, set(), []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            head, sep, rest = line.partition(":")
            words = head.split()
            if not sep or len(words) != 2:
                problems.append(f"{path}:{number}: expected '<kind> <folder>: <folders>'")
                continue
            kind, name = words
            if kind == "allow":
                allow.add((name, rest.strip()))
                continue
            if kind not in KINDS:
                problems.append(f"{path}:{number}: unknown kind '{kind}'")
                continue
            if name in rows:
                problems.append(f"{path}:{number}: '{name}' has a row already")
            kinds[name] = kind
            rows[name] = set(rest.split())
            if kind == "service":
                rows[name] |= IMPLIED_FOR_SERVICES
    # A feature sees the core and whatever the core sees without listing them.
    for name, kind in kinds.items():
        if kind == "feature" and APP_CORE in rows:
            rows[name] |= rows[APP_CORE] | {APP_CORE}
    for name, kind in kinds.items():
        if name == APP_CORE and any(kinds.get(dep) == "feature" for dep in rows[name]):
            problems.append(f"{path}: the App's core may not include a feature")
        for dep in rows[name]:
            if dep not in kinds:
                problems.append(f"{path}: '{name}' lists '{dep}', which has no row")
            elif kind == "service" and kinds[dep] not in ("layer", "service"):
                problems.append(f"{path}: service '{name}' may not include {kinds[dep]} '{dep}'")
    return rows, kinds, allow, problems


def sources(root):
    for top in ("src", "vek-wire/include", "vek-wire/src"):
        base = os.path.join(root, top)
        for folder, _, files in os.walk(base):
            for name in sorted(files):
                if name.endswith((".hpp", ".cpp", ".h", ".def", ".inc")):
                    yield os.path.join(folder, name)


def folder_of(root, path):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    if rel.startswith("vek-wire/"):
        return rel, "vek"
    parts = rel.split("/")
    if len(parts) > 3 and parts[1] == "app":
        return rel, "app/" + parts[2]
    return rel, (parts[1] if len(parts) > 2 else "main")


def target_of(included):
    parts = included.split("/")
    if parts[0] == "app" and len(parts) > 2:
        return "app/" + parts[1]
    return parts[0]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    rules_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "tests/arch/include_rules.txt")
    rows, kinds, allow, problems = load_rules(rules_path)
    used_allows = set()
    checked = 0
    for path in sources(root):
        rel, folder = folder_of(root, path)
        if folder not in rows:
            problems.append(f"{rel}: folder '{folder}' has no row in {os.path.relpath(rules_path, root)}")
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # a file beside this one
                target = target_of(m.group(1))
                checked += 1
                if (kinds.get(folder) == "feature" and kinds.get(target) == "feature" and target != folder
                        and FEATURE_PRIVATE.match(m.group(1).rsplit("/", 1)[-1])):
                    problems.append(f"{rel}:{number}: {folder} may not include another feature's "
                                    f"record or handlers \"{m.group(1)}\"")
                    continue
                if m.group(1) in WHOLE_APP and kinds.get(folder) == "feature":
                    problems.append(f"{rel}:{number}: {folder} may not include the whole App \"{m.group(1)}\"")
                    continue
                if target == folder or target in rows[folder]:
                    continue
                if target not in rows:
                    continue  # a library's header ("gtest/…"), not one of our folders
                if (rel, m.group(1)) in allow:
                    used_allows.add((rel, m.group(1)))
                    continue
                problems.append(f"{rel}:{number}: {folder} may not include \"{m.group(1)}\" ({target})")
    for rel, inc in sorted(allow - used_allows):
        problems.append(f"{os.path.relpath(rules_path, root)}: 'allow {rel}: {inc}' is no longer needed; remove it")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include-direction problem(s)")
        return 1
    print(f"include directions: {checked} includes checked, all allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
