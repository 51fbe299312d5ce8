#!/usr/bin/env python3
"""Checks that every library under src/ declares exactly the libraries whose
headers it includes.

The libraries come from the kb70_module() and kb70_gui_module() calls in
src/**/CMakeLists.txt (NAME, SOURCES, PUBLIC, PRIVATE). A header belongs to the
library that lists it, or the one that lists the .cpp of the same name. For each
library the check fails when
  - one of its files includes a header of a library it does not declare,
  - one of its headers includes a library it declares PRIVATE (must be PUBLIC),
  - it declares a library none of its files includes, or declares PUBLIC one
    that only its sources include,
  - a C++ file under src/ belongs to no library (a program's main file, listed
    in an add_executable() call, is exempt),
and it fails when the declared libraries form a cycle.

Usage: scripts/check_layers.py [ROOT]    (ROOT defaults to the repository root)
"""
import pathlib
import re
import sys

MODULE_CALL = re.compile(r"\bkb70_(?:gui_)?module\s*\((.*?)\)", re.S)
PROGRAM_CALL = re.compile(r"\badd_executable\s*\(\s*\S+(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
KEYWORDS = {"NAME", "SOURCES", "PUBLIC", "PRIVATE"}


def parse_programs(src):
    files = set()
    for cmake in sorted(src.rglob("CMakeLists.txt")):
        text = re.sub(r"#.*", "", cmake.read_text())
        for call in PROGRAM_CALL.finditer(text):
            files.update((cmake.parent / f).resolve() for f in call.group(1).split())
    return files


def parse_modules(src):
    modules = {}
    for cmake in sorted(src.rglob("CMakeLists.txt")):
        text = re.sub(r"#.*", "", cmake.read_text())
        for call in MODULE_CALL.finditer(text):
            fields = {key: [] for key in KEYWORDS}
            current = None
            for token in call.group(1).split():
                if token in KEYWORDS:
                    current = token
                elif current:
                    fields[current].append(token)
            name = "kb70_" + fields["NAME"][0]
            modules[name] = {
                "files": [cmake.parent / f for f in fields["SOURCES"]],
                "public": {d for d in fields["PUBLIC"] if d.startswith("kb70_")},
                "private": {d for d in fields["PRIVATE"] if d.startswith("kb70_")},
            }
    return modules


def owners(modules):
    owner = {}
    for name, module in modules.items():
        for f in module["files"]:
            owner[f.resolve()] = name
            if f.suffix == ".cpp":
                owner.setdefault(f.with_suffix(".h").resolve(), name)
    return owner


def find_cycle(modules):
    state = {}

    def visit(name, path):
        state[name] = "open"
        for dep in sorted(modules[name]["public"] | modules[name]["private"]):
            if dep not in modules:
                continue
            if state.get(dep) == "open":
                return path + [dep]
            if dep not in state:
                cycle = visit(dep, path + [dep])
                if cycle:
                    return cycle
        state[name] = "done"
        return None

    for name in sorted(modules):
        if name not in state:
            cycle = visit(name, [name])
            if cycle:
                return cycle
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = (root / "src").resolve()
    modules = parse_modules(src)
    owner = owners(modules)
    programs = parse_programs(src)
    errors = []

    for f in sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp")):
        if f.resolve() not in owner and f.resolve() not in programs:
            errors.append(f"{f.relative_to(root)}: belongs to no library (list it in its folder's CMakeLists.txt)")

    for name, module in sorted(modules.items()):
        declared = module["public"] | module["private"]
        used_by_header, used = set(), set()
        for f in sorted(set(p.resolve() for p in owner if owner[p] == name)):
            if not f.exists():
                continue
            for include in INCLUDE.findall(f.read_text(errors="replace")):
                target = (src / include).resolve()
                if not target.exists():
                    target = (f.parent / include).resolve()
                dep = owner.get(target)
                if dep is None or dep == name:
                    continue
                used.add(dep)
                where = f.relative_to(root)
                if dep not in declared:
                    errors.append(f"{where}: includes {include} of {dep}, which {name} does not declare")
                elif f.suffix == ".h":
                    used_by_header.add(dep)
                    if dep not in module["public"]:
                        errors.append(f"{where}: header includes {include}, so {name} must declare {dep} PUBLIC")
        for dep in sorted(declared - used):
            errors.append(f"{name}: declares {dep}, but none of its files includes a header of it")
        for dep in sorted(module["public"] & (used - used_by_header)):
            errors.append(f"{name}: declares {dep} PUBLIC, but only its sources include it (make it PRIVATE)")

    cycle = find_cycle(modules)
    if cycle:
        errors.append("library cycle: " + " -> ".join(cycle))

    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check_layers: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check_layers: {len(modules)} libraries, declarations match their includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
