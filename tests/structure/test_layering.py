"""The include graph of src/ and tools/: folders depend on each other one way
only, in the order the README's layout gives (the tools above everything in
src/), and no two files include each other, directly or through others."""

import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SRC = os.path.join(ROOT, "src")
TOOLS = os.path.join(ROOT, "tools")

# Bottom to top; a folder may include its own and those before it. resources/
# holds data (ids, the string table) that any layer may read.
LAYERS = ["resources", "format", "platform", "state", "paths", "diag", "container", "unzip",
          "launch", "ui", "startup", "native", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes():
    """(file, included file) for every quoted include: src/'s files relative
    to src/, the tools' as tools/..., as is the header beside a tool's file;
    a tool's include with a folder names one of src/."""
    for top, base in ((SRC, SRC), (TOOLS, ROOT)):
        for root, _, files in os.walk(top):
            for name in files:
                if not name.endswith((".cpp", ".h", ".rc")):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, base)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for target in INCLUDE.findall(f.read()):
                        if "/" not in target:  # beside the file (resources' .inc, a tool's own)
                            target = os.path.join(os.path.dirname(rel), target)
                        yield rel, target


def module(path):
    return os.path.splitext(path)[0]


def find_cycle(graph):
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


class Layering(unittest.TestCase):
    def test_every_folder_has_a_layer(self):
        folders = {d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d))}
        self.assertEqual(folders - set(LAYERS), set())

    def test_the_tools_are_read(self):
        self.assertIn(("tools/mksfx/main.cpp", "format/sfx_format.h"), set(includes()))

    def test_folders_include_only_their_own_or_lower_layers(self):
        wrong = []
        for source, target in includes():
            a, b = source.split(os.sep)[0], target.split("/")[0]
            if b in LAYERS and LAYERS.index(b) > LAYERS.index(a):
                wrong.append(f"{source} includes {target}")
        self.assertEqual(wrong, [])

    def test_no_two_files_include_each_other(self):
        graph = {}
        for source, target in includes():
            a, b = module(source), module(os.path.normpath(target))
            if a != b:
                graph.setdefault(a, set()).add(b)
        self.assertIsNone(find_cycle(graph))


if __name__ == "__main__":
    unittest.main()
