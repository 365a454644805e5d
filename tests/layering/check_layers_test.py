#!/usr/bin/env python3
"""The layering check's neighbour, back-end and module-name rules, on small planted trees: each
case adds files to a base tree and names the fault the check must report, or none."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).parents[2] / "tools/layering/check_layers.py")

BASE = {
    "src/modules/alpha/alpha.hpp": "#pragma once\n",
    "src/modules/alpha/alpha.cpp": '#include "modules/alpha/alpha.hpp"\n',
    "src/modules/beta/beta.hpp": "#pragma once\n",
    "src/modules/beta/inner.hpp": "#pragma once\n",
    "src/apps/gamma/gamma.hpp": "#pragma once\n",
    "src/apps/shared/handles.hpp": "#pragma once\n",
    "platform/port.hpp": "#pragma once\n",
    "platform/sim/sim_port.hpp": '#include "platform/port.hpp"\n',
    "platform/linux/linux_port.hpp": '#include "platform/port.hpp"\n',
    "platform/linux/backends.cpp": '#include "platform/linux/linux_port.hpp"\n#include "platform/sim/sim_port.hpp"\n',
}

CASES = [  # (what, planted files, the fault reported, or None)
    ("a listed neighbour's face",
     {"src/modules/alpha/neighbours.txt": "# the beta's records\nmodules/beta\n",
      "src/modules/alpha/use.cpp": '#include "modules/beta/beta.hpp"\n'}, None),
    ("a neighbour's face it does not list",
     {"src/modules/alpha/use.cpp": '#include "modules/beta/beta.hpp"\n'},
     "src/modules/alpha/use.cpp includes modules/beta/beta.hpp: src/modules/alpha/neighbours.txt does not list "
     "modules/beta"),
    ("a listed neighbour's internals",
     {"src/modules/alpha/neighbours.txt": "modules/beta\n",
      "src/modules/alpha/alpha.hpp": '#pragma once\n#include "modules/beta/inner.hpp"\n'},
     "src/modules/alpha/alpha.hpp includes modules/beta/inner.hpp: modules/alpha may use modules/beta only through "
     "src/modules/beta/beta.hpp"),
    ("an app reaching a module",
     {"src/apps/gamma/gamma.cpp": '#include "modules/alpha/alpha.hpp"\n'},
     "src/apps/gamma/neighbours.txt does not list modules/alpha"),
    ("a module reaching an app's internals",
     {"src/apps/gamma/detail.hpp": "#pragma once\n", "src/modules/alpha/neighbours.txt": "apps/gamma\n",
      "src/modules/alpha/use.cpp": '#include "apps/gamma/detail.hpp"\n'},
     "modules/alpha may use apps/gamma only through src/apps/gamma/gamma.hpp"),
    ("the apps' shared library, unlisted",
     {"src/apps/gamma/gamma.cpp": '#include "apps/shared/handles.hpp"\n'}, None),
    ("a listing of no module",
     {"src/modules/alpha/neighbours.txt": "modules/nothing\n"},
     "src/modules/alpha/neighbours.txt lists modules/nothing, which is no other module or app"),
    ("a module naming a simulated back-end",
     {"src/modules/alpha/use.cpp": '#include "platform/sim/sim_port.hpp"\n'},
     "src/modules/alpha/use.cpp includes platform/sim/sim_port.hpp: only the factories in platform/ name a back-end"),
    ("the webview naming a Linux back-end",
     {"webview/host.cpp": '#include "platform/linux/linux_port.hpp"\n'},
     "webview/host.cpp includes platform/linux/linux_port.hpp: only the factories in platform/ name a back-end"),
    ("the door naming a module's face",
     {"tools/zelvo-invoke/door.cpp": '#include "modules/alpha/alpha.hpp"\n'},
     "tools/zelvo-invoke/door.cpp includes modules/alpha/alpha.hpp: the programs reach a module through the shell"),
    ("main naming an app's internals",
     {"src/main.cpp": '#include "apps/gamma/detail.hpp"\n', "src/apps/gamma/detail.hpp": "#pragma once\n"},
     "src/main.cpp includes apps/gamma/detail.hpp: the programs reach a module through the shell"),
    ("the door through the shell",
     {"tools/zelvo-invoke/door.cpp": '#include "shell/list.hpp"\n', "src/shell/list.hpp": '#include "modules/alpha/alpha.hpp"\n'},
     None),
    ("a tool naming a back-end",
     {"tools/zelvo-invoke/door.cpp": '#include "platform/sim/sim_port.hpp"\n'},
     "tools/zelvo-invoke/door.cpp includes platform/sim/sim_port.hpp"),
    ("a marked test face",
     {"src/apps/gamma/face.cpp": '// layering: test face. The simulated port a test scripts.\n'
                                 '#include "platform/sim/sim_port.hpp"\n'}, None),
    ("the shell through a back-end's test face",
     {"platform/sim/scripted_port.hpp": '#pragma once\n// layering: test face\n',
      "src/shell/use.cpp": '#include "platform/sim/scripted_port.hpp"\n'}, None),
    ("the door marking itself a test face",
     {"tools/zelvo-invoke/door.cpp": '// layering: test face. The simulated port.\n#include "platform/sim/sim_port.hpp"\n'},
     "tools/zelvo-invoke/door.cpp includes platform/sim/sim_port.hpp: only the factories in platform/ name a "
     "back-end; the door reaches one through a header marked as a test face"),
    ("webview reaching a module's internals",
     {"webview/surface.cpp": '#include "modules/beta/inner.hpp"\n'},
     "webview/surface.cpp includes modules/beta/inner.hpp: webview reaches modules/beta only through "
     "src/modules/beta/beta.hpp and its contract"),
    ("the shell reaching an app's internals",
     {"src/apps/gamma/detail.hpp": "#pragma once\n", "src/shell/list.cpp": '#include "apps/gamma/detail.hpp"\n'},
     "src/shell/list.cpp includes apps/gamma/detail.hpp: the shell reaches apps/gamma only through"),
    ("the contract tool on a face and a contract",
     {"src/modules/beta/beta_contract.hpp": "#pragma once\n",
      "tools/contract/units.cpp": '#include "modules/beta/beta.hpp"\n#include "modules/beta/beta_contract.hpp"\n'}, None),
    ("a test face mentioned, not marked",
     {"src/shell/face.cpp": '// not a layering: test face\n#include "platform/sim/sim_port.hpp"\n'},
     "src/shell/face.cpp includes platform/sim/sim_port.hpp"),
    ("the port itself",
     {"src/shell/use.cpp": '#include "platform/port.hpp"\n'}, None),
    ("the shell snapshot naming a landed module",
     {"src/modules/alpha/alpha_module.cpp": 'constinit const Descriptor alpha{.name = "alpha", .id = "com.zelvo.alpha"};\n',
      "src/services/modules/snapshot.cpp": 'if (id == "com.zelvo.alpha") return;\n'},
     "src/services/modules/snapshot.cpp names the module com.zelvo.alpha: the centre reaches a module through its "
     "descriptor"),
    ("an app's id in the hub",
     {"src/apps/gamma/gamma.cpp": '.id = "com.zelvo.gamma",\n', "src/hub/table.inc": 'X("com.zelvo.gamma")\n'},
     "src/hub/table.inc names the module com.zelvo.gamma"),
    ("a module still to land, and ids that only begin like a landed one",
     {"src/modules/alpha/alpha_module.cpp": '.id = "com.zelvo.alpha",\n',
      "src/services/settings/files.cpp": '{"com.zelvo.omega", "omega"}, {"com.zelvo.alpha-safe", "alpha-safe"}\n'},
     None),
    ("a landed id inside its own module",
     {"src/modules/alpha/alpha_module.cpp": '.id = "com.zelvo.alpha",\n',
      "src/modules/alpha/report.cpp": 'entry("com.zelvo.alpha");\n'}, None),
]


def run_check(files: dict):
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        for name, text in {**BASE, **files}.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        return done.returncode, done.stderr


class PlantedBoundaries(unittest.TestCase):
    def test_each_case(self):
        for what, files, fault in CASES:
            with self.subTest(what):
                status, report = run_check(files)
                if fault is None:
                    self.assertEqual((status, report), (0, ""))
                else:
                    self.assertEqual(status, 1, report)
                    self.assertIn(fault, report)


if __name__ == "__main__":
    unittest.main()
