#!/usr/bin/env python3
"""scripts/check-architecture on copies of the tree with rules broken on purpose.

Each case copies the sources the script reads (no packages, no build trees)
into a folder of its own, plants one breach, or something that only looks
like one, and runs the script there: a breach must fail the run with a line
naming the file and the rule, a look-alike must not be named at all.
"""

from __future__ import annotations

import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-architecture")


def load_script():
    """The script as a module: its walk of the tree says what to copy."""
    loader = importlib.machinery.SourceFileLoader("check_architecture", SCRIPT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    sys.modules[loader.name] = module  # its dataclasses look their module up
    loader.exec_module(module)
    return module


# What the script reads, of what its walk finds.
COPIED = re.compile(
    r"(^|/)(CMakeLists\.txt|ARCHITECTURE\.md|[^/]+\.(cpp|cc|cxx|c|hpp|h|hh|hxx|inl|ipp|in|cmake|ts|js|svelte))$"
)

TOOLKIT = "only app/src/shell/gtk_backend.cpp includes GTK, GDK or WebKit"
CORE_APP = "the core never includes anything from app/"
TEST_CODE = "shipped code never includes test code"
PUBLIC_HEADER = "a public header of the core never includes an internal one"
INCLUDE_CIRCLE = "no include circle between units"
IMPORT_CIRCLE = "no value-import circle in the page"
STATE_MAP = "state/ never imports map/"
SCHEDULER = "only shared/scheduler.ts asks the browser for a frame, task or timer"
CLOCK = "the page's stretches are timed by the scheduler's clock"
BRIDGE = "only state/bridge.ts calls the native side"
TYPES_ONLY = "types/ and the worker's protocol hold types only"

START = None  # a plant's place: the file's start
END = ""  # the file's end


@dataclass
class Plant:
    path: str
    text: str
    after: str | None = START  # put after the first occurrence of this; a new file takes the text whole


@dataclass
class Case:
    name: str
    plants: list[Plant]
    # (file, rule, other words the line holds): lines the run must print.
    breaches: list[tuple[str, str, tuple[str, ...]]] = field(default_factory=list)
    # Files no line may name.
    quiet: list[str] = field(default_factory=list)


CASES = [
    Case(
        "toolkit include in a command",
        [Plant("app/src/commands/dispatch.cpp", "#include <gtk/gtk.h>\n")],
        [("app/src/commands/dispatch.cpp", TOOLKIT, ("<gtk/gtk.h>",))],
    ),
    Case(
        "the core reaching into app/ by a path",
        [Plant("stationeers-core/src/xml/text.cpp", '#include "../../../app/src/state/app_state.hpp"\n')],
        [("stationeers-core/src/xml/text.cpp", CORE_APP, ("app/src/state/app_state.hpp",))],
    ),
    Case(
        "the core reaching into app/ by a name the app's include folder holds",
        [Plant("stationeers-core/src/xml/escape.cpp", '#include "commands/dispatch.hpp"\n')],
        [("stationeers-core/src/xml/escape.cpp", CORE_APP, ("app/src/commands/dispatch.hpp",))],
    ),
    Case(
        "two headers including each other",
        [Plant("stationeers-core/include/stationeers/byte_source.hpp", '#include "stationeers/xml/tokenizer.hpp"\n',
               after="#include <cstddef>\n")],
        [("stationeers-core/include/stationeers/byte_source.hpp", INCLUDE_CIRCLE,
          ("stationeers/xml/tokenizer.hpp includes", "byte_source.hpp"))],
    ),
    Case(
        # tokenizer.cpp includes text.hpp; text.cpp including tokenizer.hpp
        # closes a loop between the two units, though no header does.
        "a source including a unit that includes its own header",
        [Plant("stationeers-core/src/xml/text.cpp", '#include "stationeers/xml/tokenizer.hpp"\n', after="\n")],
        [("stationeers-core/src/xml/text.cpp", INCLUDE_CIRCLE, ("stationeers-core/src/xml/tokenizer.cpp includes",))],
    ),
    Case(
        # save_files.cpp reaches its public header only through its internal
        # one of the same name; save_folder.cpp including the public one
        # closes a loop with save_files.hpp, which includes save_folder.hpp.
        "a source including the public header of a unit that includes its own",
        [Plant("stationeers-core/src/archive/save_folder.cpp", '#include "stationeers/archive/save_files.hpp"\n',
               after="\n")],
        [("stationeers-core/src/archive/save_files.hpp", INCLUDE_CIRCLE,
          ("stationeers-core/src/archive/save_folder.cpp includes",
           "stationeers-core/include/stationeers/archive/save_files.hpp"))],
    ),
    Case(
        "shipped code including a test's support",
        [Plant("app/src/state/app_state.cpp", '#include "support/temp_dir.hpp"\n', after="\n")],
        [("app/src/state/app_state.cpp", TEST_CODE, ("stationeers-core/tests/support/temp_dir.hpp",))],
    ),
    Case(
        "a public header including an internal one",
        [Plant("stationeers-core/include/stationeers/paths.hpp", '#include "detail/file_descriptor.hpp"\n',
               after="#include <string_view>\n")],
        [("stationeers-core/include/stationeers/paths.hpp", PUBLIC_HEADER, ("stationeers-core/src/detail/",))],
    ),
    Case(
        "a view's script asking for a frame",
        [Plant("ui/src/views/tabs/OverviewView.svelte", "  requestAnimationFrame(() => {});\n",
               after='<script lang="ts">\n')],
        [("ui/src/views/tabs/OverviewView.svelte", SCHEDULER, ("requestAnimationFrame",))],
    ),
    Case(
        "a view's markup asking for a timer",
        [Plant("ui/src/views/tabs/PlayersView.svelte",
               "\n<button onclick={() => window.setTimeout(() => {}, 5)}>x</button>\n", after=END)],
        [("ui/src/views/tabs/PlayersView.svelte", SCHEDULER, ("setTimeout",))],
    ),
    Case(
        "a layer timing itself by the browser's clock",
        [Plant("ui/src/map/layers/torus.ts", "\nexport const planted = () => performance.now();\n", after=END)],
        [("ui/src/map/layers/torus.ts", CLOCK, ("performance.now()",))],
    ),
    Case(
        "state/ importing map/",
        [Plant("ui/src/state/tabs.ts", "import '../map/mapFrames'\n")],
        [("ui/src/state/tabs.ts", STATE_MAP, ("ui/src/map/mapFrames.ts",))],
    ),
    Case(
        "state/ taking map/'s types",
        [Plant("ui/src/state/plantedTypes.ts", "export type { Layer } from '../map/frame';\n")],
        [("ui/src/state/plantedTypes.ts", STATE_MAP, ("ui/src/map/frame.ts",))],
    ),
    Case(
        # Through a component, a rune module, a folder's index and a plain module.
        "a value-import circle",
        [
            Plant("ui/src/shared/plantedA.ts",
                  "import Widget from './PlantedWidget.svelte';\nexport const a = Widget;\n"),
            Plant("ui/src/shared/PlantedWidget.svelte",
                  "<script lang=\"ts\">\n  import { b } from './plantedB.svelte';\n</script>\n\n<p>{b}</p>\n"),
            Plant("ui/src/shared/plantedB.svelte.ts", "import { c } from './plantedC';\nexport const b = c;\n"),
            Plant("ui/src/shared/plantedC/index.ts", "import { a } from '../plantedA';\nexport const c = String(a);\n"),
        ],
        [("ui/src/shared/PlantedWidget.svelte", IMPORT_CIRCLE,
          ("ui/src/shared/plantedA.ts", "ui/src/shared/plantedB.svelte.ts", "ui/src/shared/plantedC/index.ts"))],
    ),
    Case(
        "a view calling the native side itself",
        [Plant("ui/src/views/logic/tabViews.ts", "\nexport const planted = () => fetch('/__invoke/cmd_load_world');\n",
               after=END)],
        [("ui/src/views/logic/tabViews.ts", BRIDGE, ("fetch",))],
    ),
    Case(
        "a value among the wire types",
        [Plant("ui/src/types/edits.ts", "\nexport const kinds = ['SetThingText'];\n", after=END)],
        [("ui/src/types/edits.ts", TYPES_ONLY, ("const",))],
    ),
    Case(
        "look-alikes: comments, strings, templates, patterns, methods, types, tests, type-only imports",
        [
            Plant("app/src/commands/planted_lookalikes.cpp",
                  "// #include <gtk/gtk.h>\n/*\n#include <webkit2/webkit2.h>\n*/\n"
                  "static const char* kText = R\"(\n#include <gdk/gdk.h>\n)\";\n"
                  "static const char* kLine = \"#include <gtk/gtk.h>\";\n"),
            Plant("ui/src/shared/plantedLookalikes.ts",
                  "// requestAnimationFrame(() => {}) in a comment is no call, nor is fetch('/x').\n"
                  "/* setTimeout(() => {}, 1); window.__quillmoor */\n"
                  "const text = 'setInterval(() => {}, 1)';\n"
                  "const template = `queueMicrotask(() => {}) ${text} fetch('/x')`;\n"
                  "const pattern = /requestIdleCallback\\(/;\n"
                  "interface Host {\n  setTimeout(run: () => void): void;\n}\n"
                  "const host: Host = {\n  setTimeout(run) {\n    run();\n  },\n};\n"
                  "host.setTimeout(() => {});\n"
                  "export type Frame = typeof requestAnimationFrame;\n"
                  "export const stamp = (run: { performance: { now(): number } }) => run.performance.now();\n"
                  "export { host, pattern, template };\n"),
            Plant("ui/src/shared/plantedLookalikes.test.ts",
                  "setTimeout(() => {}, 0);\nrequestAnimationFrame(() => {});\n"),
            Plant("ui/src/shared/plantedTypesA.ts",
                  "import type { B } from './plantedTypesB';\nexport interface A {\n  b?: B;\n}\n"),
            Plant("ui/src/shared/plantedTypesB.ts",
                  "import { type A } from './plantedTypesA';\nexport interface B {\n  a?: A;\n}\n"),
        ],
        quiet=[
            "app/src/commands/planted_lookalikes.cpp",
            "ui/src/shared/plantedLookalikes.ts",
            "ui/src/shared/plantedLookalikes.test.ts",
            "ui/src/shared/plantedTypesA.ts",
            "ui/src/shared/plantedTypesB.ts",
        ],
    ),
]


def copy_sources(destination: str) -> None:
    for path in load_script().walk(ROOT):
        if COPIED.search(path):
            os.makedirs(os.path.join(destination, os.path.dirname(path)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, path), os.path.join(destination, path))


def plant(tree: str, item: Plant) -> None:
    path = os.path.join(tree, item.path)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(item.text)
        return
    with open(path, encoding="utf-8") as file:
        text = file.read()
    if item.after is None:
        text = item.text + text
    elif item.after == END:
        text = text + item.text
    else:
        at = text.index(item.after) + len(item.after)  # a missing place fails the case
        text = text[:at] + item.text + text[at:]
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def run_script(tree: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True, timeout=120)


class CheckArchitectureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = tempfile.mkdtemp(prefix="check-architecture-")
        pristine = os.path.join(cls.folder, "pristine")
        copy_sources(pristine)

        def run_case(numbered):
            number, case = numbered
            tree = os.path.join(cls.folder, f"case{number}")
            shutil.copytree(pristine, tree)
            for item in case.plants:
                plant(tree, item)
            return run_script(tree)

        with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            cls.before = pool.submit(run_script, pristine)
            cls.runs = list(pool.map(run_case, enumerate(CASES)))
            cls.before = cls.before.result()

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_each_breach_is_named_and_fails_the_run(self) -> None:
        before = self.before.stdout.splitlines()
        for case, run in zip(CASES, self.runs):
            with self.subTest(case.name):
                self.assertNotIn("Traceback", run.stderr)
                lines = run.stdout.splitlines()
                for path, rule, words in case.breaches:
                    named = [line for line in lines if line.startswith(path + ":") and f": {rule}: " in line]
                    self.assertTrue(named, f"no line names {path} with '{rule}':\n{run.stdout}")
                    for word in words:
                        self.assertTrue(any(word in line for line in named), f"'{word}' missing from {named}")
                    # The line comes from what was planted, not from the tree as it was.
                    self.assertFalse(any(line.startswith(path + ":") and rule in line for line in before))
                    self.assertEqual(run.returncode, 1, run.stderr)
                for path in case.quiet:
                    self.assertEqual([line for line in lines if path in line], [])


if __name__ == "__main__":
    unittest.main()
