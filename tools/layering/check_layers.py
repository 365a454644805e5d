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

Faces: the shell, webview, the door (tools/zelvo-invoke/) and the contract tool
(tools/contract/) include of a module or app its face and its contract headers
(<name>_contract.hpp and the like) alone, and of a back-end only a header that is itself a
test face (carries the line above): marking the including file does not open a back-end here.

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

FACE_CLIENTS = {"src/shell/": "the shell", "webview/": "webview", "tools/zelvo-invoke/": "the door",
                "tools/contract/": "the contract tool"}
CONTRACT_HEADER = re.compile(r"[^/]*_contract\.hpp$")

CENTRE = ("src/services/", "src/shell/", "src/hub/")
DESCRIBED_ID = re.compile(r'\.id\s*=\s*"(com\.zelvo\.[^"]+)"')


def face_client(path: str):
    """Who the file belongs to among the clients held to faces ("the shell"), or None."""
    return next((who for prefix, who in FACE_CLIENTS.items() if path.startswith(prefix)), None)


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
        if not (here.startswith(BACKEND_CLIENTS) and target.startswith(BACKENDS)):
            return
        client = face_client(here)
        if client is None and not TEST_FACE.search(text):
            self.faults.append(f"{here} includes {name}: only the factories in platform/ name a back-end")
        elif client is not None and not self.is_test_face(target):
            self.faults.append(f"{here} includes {name}: only the factories in platform/ name a back-end; "
                               f"{client} reaches one through a header marked as a test face")

    def faces(self, here: str, name: str, target: str):
        client, unit = face_client(here), unit_of(target)
        if client is None or unit is None or target == face_of(unit):
            return
        if not CONTRACT_HEADER.fullmatch(target.rsplit("/", 1)[1]):
            self.faults.append(f"{here} includes {name}: {client} reaches {unit} only through {face_of(unit)} "
                               f"and its contract")

    def is_test_face(self, target: str) -> bool:
        file = self.root / target
        return file.is_file() and bool(TEST_FACE.search(file.read_text(errors="replace")))

    def module_names(self, here: str, text: str):
        if not here.startswith(CENTRE):
            return
        for module_id in sorted(self.module_ids):
            if f'"{module_id}"' in text:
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
            self.faces(here, name, target)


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
    for fault in check.faults:
        print(fault, file=sys.stderr)
    if check.faults:
        print(f"check_layers: {len(check.faults)} include(s) cross a boundary", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
