#!/usr/bin/python3
"""The accessibility tree of a window as text: one node a line (role and name), then its
description, states, relations and actions. Also finds focusable controls without a name.

As a script: starts quillmoor --simulate on a private desktop and writes the tree of its
main window to a file.
"""

import sys

import atspi_client as a11y


def _quoted(text):
    return '"' + (text or "").replace("\\", "\\\\").replace('"', '\\"').replace(
        "\n", "\\n").replace("\t", "\\t") + '"'


def _label(node):
    return f"{a11y.role_name(node.get_role())} {_quoted(node.get_name())}"


def format_tree(root):
    lines = []

    def visit(node, depth):
        indent = "  " * depth
        a11y.fresh(node)
        lines.append(f"{indent}{_label(node)}")
        description = node.get_description()
        if description:
            lines.append(f"{indent}  description: {_quoted(description)}")
        lines.append(f"{indent}  states: {' '.join(a11y.state_names(node))}")
        for kind, targets in a11y.relations(node):
            lines.append(f"{indent}  {kind.value_nick}: "
                         + ", ".join(_label(target) for target in targets))
        actions = a11y.action_names(node)
        if actions:
            lines.append(f"{indent}  actions: {' '.join(actions)}")
        for child in a11y.children(node):
            visit(child, depth + 1)

    visit(root, 0)
    return "\n".join(lines) + "\n"


def unnamed_focusable(root):
    """Nodes that the keyboard can reach on screen (focusable and showing) but that have no
    name. A table cell is exempt: its name is its content, and an empty cell is empty."""
    found = []

    def visit(node, path):
        a11y.fresh(node)
        here = path + [_label(node)]
        node_states = a11y.states(node)
        if (a11y.State.FOCUSABLE in node_states and a11y.State.SHOWING in node_states
                and not (node.get_name() or "").strip()
                and node.get_role() != a11y.Role.TABLE_CELL):
            found.append(" > ".join(here))
        for child in a11y.children(node):
            visit(child, here)

    visit(root, [])
    return found


def write_dump(path, title, roots):
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"# {title}\n")
        for root in roots:
            out.write("\n" + format_tree(root))
    print(f"accessibility tree written to {path}")


def assert_every_focusable_named(root, where):
    unnamed = unnamed_focusable(root)
    assert not unnamed, (f"{where}: focusable controls without a name:\n  "
                         + "\n  ".join(unnamed))


if __name__ == "__main__":
    import os

    from program_under_test import main, running_program

    def dump(program, out_dir):
        with running_program(program) as quillmoor:
            write_dump(os.path.join(out_dir, "tree-idle.txt"),
                       "quillmoor --simulate, idle main window", quillmoor.top_levels())

    sys.exit(main(dump, "Writes the accessibility tree of the idle main window"))
