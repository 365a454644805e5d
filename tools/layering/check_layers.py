#!/usr/bin/env python3
"""check_layers.py ROOT: fails when a source file includes a header of a higher layer.

Layers, bottom to top: core, platform, hub, services, apps and modules, shell, webview, and
the programs (src/main.cpp, tools/zelvo-invoke). An include may point to its own layer or
below, never up. Tests, benchmarks and build tools stand outside the layers.
"""
import re
import sys
from pathlib import Path

LAYERS = [  # (path prefix, layer), the longest prefix first where two overlap
    ("src/core/", 0, "core"),
    ("platform/", 1, "platform"),
    ("src/hub/", 2, "hub"),
    ("src/services/", 3, "services"),
    ("src/apps/", 4, "apps and modules"),
    ("src/modules/", 4, "apps and modules"),
    ("src/shell/", 5, "shell"),
    ("webview/", 6, "webview"),
    ("src/main.cpp", 7, "programs"),
    ("tools/zelvo-invoke/", 7, "programs"),
]
SOURCES = ("src", "platform", "webview", "tools/zelvo-invoke")
SUFFIXES = {".cpp", ".hpp", ".inc", ".h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def layer_of(path: str):
    for prefix, rank, name in LAYERS:
        if path.startswith(prefix):
            return rank, name
    return None


def resolve(root: Path, file: Path, name: str):
    """Where an include lands: beside the file, or under the include roots (top, src/)."""
    for candidate in (file.parent / name, root / name, root / "src" / name):
        if candidate.is_file():
            return candidate.resolve().relative_to(root).as_posix()
    return None


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: check_layers.py ROOT", file=sys.stderr)
        return 2
    root = Path(sys.argv[1]).resolve()
    faults = []
    for folder in SOURCES:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in SUFFIXES or not file.is_file():
                continue
            here = file.relative_to(root).as_posix()
            source = layer_of(here)
            if source is None:
                continue
            for name in INCLUDE.findall(file.read_text(errors="replace")):
                target = resolve(root, file, name)
                aimed = layer_of(target) if target else None
                if aimed and aimed[0] > source[0]:
                    faults.append(f"{here} includes {name}: {source[1]} may not include {aimed[1]}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} include(s) point up a layer", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
