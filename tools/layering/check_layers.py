#!/usr/bin/env python3
"""check_layers.py ROOT: fails when an include crosses a boundary the code base keeps.

Layers, bottom to top: core, platform, hub, services, apps and modules, shell, webview, and
the programs (src/main.cpp, tools/zelvo-invoke). An include may point to its own layer or
below, never up. Tests, benchmarks and build tools stand outside the layers.

Neighbours: a module (src/modules/<name>/) or an app (src/apps/<name>/) includes another
only through that one's face, its header <name>.hpp, and only when its folder's
neighbours.txt lists that one ("modules/audio_routing", one a line, # starts a comment).
The apps' shared library (src/apps/shared/) is no module: every app and module may use it.
The programs name no module: they reach the modules through the shell and the descriptors,
so neither the door nor main includes anything of a module or app, its face included.

Back-ends: nothing under src/, webview/ or tools/ includes platform/linux/ or platform/sim/;
the two factories that pick the back-ends live in platform/ (platform/linux/backends.cpp,
platform/sim/sim_backends.cpp). A file that serves tests may reach the simulated back-ends
when it carries the line "// layering: test face" and says there what it serves.

The centre names no module: no file under src/services/, src/shell/ or src/hub/ holds, as a
quoted string, the id of a module that has landed (the `.id = "com.zelvo.<name>"` of a
descriptor under src/modules/ or src/apps/); what the hub needs of a module comes through its
descriptor.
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
SOURCES = ("src", "platform", "webview", "tools")
SUFFIXES = {".cpp", ".hpp", ".inc", ".h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

UNIT_KINDS = ("src/modules/", "src/apps/")
SHARED_LIBRARIES = ("src/apps/shared/",)
NEIGHBOURS_FILE = "neighbours.txt"

BACKENDS = ("platform/linux/", "platform/sim/")
BACKEND_CLIENTS = ("src/", "webview/", "tools/")
TEST_FACE = re.compile(r"^// layering: test face\b", re.M)

CENTRE = ("src/services/", "src/shell/", "src/hub/")
DESCRIBED_ID = re.compile(r'\.id\s*=\s*"(com\.zelvo\.[^"]+)"')
# Module ids the centre still names, one "file id" a line with a comment saying what removes
# it; one that no longer occurs is a fault too.
PENDING_NAMES_FILE = "tools/layering/pending_module_names.txt"


def layer_of(path: str):
    for prefix, rank, name in LAYERS:
        if path.startswith(prefix):
            return rank, name
    return None


def unit_of(path: str):
    """The module or app folder a path lies in ("modules/voice"), or None."""
    if path.startswith(SHARED_LIBRARIES):
        return None
    for kind in UNIT_KINDS:
        if path.startswith(kind):
            name = path[len(kind):].split("/", 1)
            if len(name) == 2:
                return kind[len("src/"):] + name[0]
    return None


def face_of(unit: str) -> str:
    return f"src/{unit}/{unit.rsplit('/', 1)[1]}.hpp"


def resolve(root: Path, file: Path, name: str):
    """Where an include lands: beside the file, or under the include roots (top, src/)."""
    for candidate in (file.parent / name, root / name, root / "src" / name):
        if candidate.is_file():
            return candidate.resolve().relative_to(root).as_posix()
    return None


def read_neighbours(root: Path, unit: str, faults: list) -> set:
    listing = root / "src" / unit / NEIGHBOURS_FILE
    if not listing.is_file():
        return set()
    here = listing.relative_to(root).as_posix()
    neighbours = set()
    for line in listing.read_text().splitlines():
        name = line.split("#", 1)[0].strip()
        if not name:
            continue
        if name == unit or unit_of(f"src/{name}/") != name or not (root / "src" / name).is_dir():
            faults.append(f"{here} lists {name}, which is no other module or app")
        neighbours.add(name)
    return neighbours


def read_pending(root: Path, name: str) -> set:
    listing = root / name
    if not listing.is_file():
        return set()
    pending = set()
    for line in listing.read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if len(fields) == 2:
            pending.add((fields[0], fields[1]))
    return pending


def landed_module_ids(root: Path) -> set:
    ids = set()
    for kind in UNIT_KINDS:
        for file in sorted((root / kind).rglob("*")):
            if file.suffix in SUFFIXES and file.is_file():
                ids.update(DESCRIBED_ID.findall(file.read_text(errors="replace")))
    return ids


class Check:
    def __init__(self, root: Path):
        self.root = root
        self.faults = []
        self.neighbours = {}
        self.pending_names = read_pending(root, PENDING_NAMES_FILE)
        self.pending_names_seen = set()
        self.module_ids = landed_module_ids(root)

    def neighbours_of(self, unit: str) -> set:
        if unit not in self.neighbours:
            self.neighbours[unit] = read_neighbours(self.root, unit, self.faults)
        return self.neighbours[unit]

    def layers(self, here: str, name: str, target: str):
        source, aimed = layer_of(here), layer_of(target)
        if source and aimed and aimed[0] > source[0]:
            self.faults.append(f"{here} includes {name}: {source[1]} may not include {aimed[1]}")

    def isolation(self, here: str, name: str, target: str):
        mine, theirs = unit_of(here), unit_of(target)
        if mine is None or theirs is None or mine == theirs:
            return
        if target != face_of(theirs):
            self.faults.append(f"{here} includes {name}: {mine} may use {theirs} only through {face_of(theirs)}")
        elif theirs not in self.neighbours_of(mine):
            self.faults.append(f"{here} includes {name}: src/{mine}/{NEIGHBOURS_FILE} does not list {theirs}")

    def programs(self, here: str, name: str, target: str):
        source = layer_of(here)
        if source and source[1] == "programs" and unit_of(target) is not None:
            self.faults.append(f"{here} includes {name}: the programs reach a module through the shell, never by name")

    def backends(self, here: str, name: str, target: str, text: str):
        if here.startswith(BACKEND_CLIENTS) and target.startswith(BACKENDS) and not TEST_FACE.search(text):
            self.faults.append(f"{here} includes {name}: only the factories in platform/ name a back-end")

    def pending_gone(self):
        for here, module_id in sorted(self.pending_names - self.pending_names_seen):
            self.faults.append(f"{here} no longer names {module_id}: drop it from {PENDING_NAMES_FILE}")

    def module_names(self, here: str, text: str):
        if not here.startswith(CENTRE):
            return
        for module_id in sorted(self.module_ids):
            if f'"{module_id}"' not in text:
                continue
            if (here, module_id) in self.pending_names:
                self.pending_names_seen.add((here, module_id))
            else:
                self.faults.append(f"{here} names the module {module_id}: the centre reaches a module through "
                                   f"its descriptor")

    def file(self, file: Path):
        here = file.relative_to(self.root).as_posix()
        text = file.read_text(errors="replace")
        self.module_names(here, text)
        for name in INCLUDE.findall(text):
            target = resolve(self.root, file, name) or name
            self.layers(here, name, target)
            self.isolation(here, name, target)
            self.programs(here, name, target)
            self.backends(here, name, target, text)


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: check_layers.py ROOT", file=sys.stderr)
        return 2
    check = Check(Path(sys.argv[1]).resolve())
    for folder in SOURCES:
        for file in sorted((check.root / folder).rglob("*")):
            if file.suffix in SUFFIXES and file.is_file():
                check.file(file)
    for unit_folder in sorted(check.root.glob("src/*/*/")):
        unit = unit_of(unit_folder.relative_to(check.root).as_posix() + "/")
        if unit is not None:
            check.neighbours_of(unit)
    check.pending_gone()
    for fault in check.faults:
        print(fault, file=sys.stderr)
    if check.faults:
        print(f"check_layers: {len(check.faults)} include(s) cross a boundary", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
