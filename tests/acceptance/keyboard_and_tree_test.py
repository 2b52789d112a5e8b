#!/usr/bin/python3
"""What a screen-reader user meets in quillmoor --simulate, checked from outside through the
accessibility bus: the tree of the idle window (written to a file), the names and relations
of its controls, the tab order, the max clients box from the keyboard, the About box and the
event log through the keyboard's context menu, and Escape ending the program.
"""

import os
import re
import sys
import time

import atspi_client as a11y
from program_under_test import main, running_program
from tree_dump import assert_every_focusable_named, write_dump

Role, State, Relation = a11y.Role, a11y.State, a11y.Relation

WEB_ADDRESS = re.compile(r"^https?://\S+$")

# Each input and the label that names it.
LABELLED_INPUTS = [
    (Role.TEXT, "Hotspot Name:"),
    (Role.PASSWORD_TEXT, "Password:"),
    (Role.COMBO_BOX, "Share From:"),
    (Role.TEXT, "Max Clients:"),
]

# The controls the Tab key visits from the name box, in template order (Stop is disabled
# while idle, so Tab passes it) with the menu button just before Help, back round to the name
# box.
TAB_ORDER = [
    (Role.PASSWORD_TEXT, "Password:"),
    (Role.LINK, "Show Password"),
    (Role.COMBO_BOX, "Share From:"),
    (Role.TEXT, "Max Clients:"),
    (Role.PUSH_BUTTON, "Start Palvenne"),
    (Role.TABLE, "Clients:"),
    (Role.PUSH_BUTTON, "Menu"),
    (Role.LINK, "Help"),
    (Role.LINK, WEB_ADDRESS),
    (Role.TEXT, "Hotspot Name:"),
]

# The max clients box from the keyboard: (value set through the spin button, key, text then).
MAX_CLIENTS_KEYS = [
    (3, a11y.KEY_UP, "4"),
    (3, a11y.KEY_DOWN, "2"),
    (10, a11y.KEY_UP, "10"),  # the arrows stay within 1 to 10
    (1, a11y.KEY_DOWN, "1"),
]

EVENT_LINE = re.compile(r"^\[\d{2}/\d{2}/\d{4}:\d{2}:[ \d]\d:\d{2}\] ")


def matches(node, role, name):
    """The node has this role and this name (a text, or a pattern the name must match)."""
    if node.get_role() != role:
        return False
    if isinstance(name, re.Pattern):
        return name.match(node.get_name()) is not None
    return node.get_name() == name


def check_names_and_relations(window):
    """Every input is labelled by its static text; the other controls by their own texts."""
    for role, name in LABELLED_INPUTS:
        control = a11y.the(window, role, name)
        labels = a11y.related(control, Relation.LABELLED_BY)
        assert [(label.get_role(), label.get_name()) for label in labels] == \
            [(Role.LABEL, name)], \
            f"{a11y.describe(control)} is labelled by {[a11y.describe(n) for n in labels]}"
        label = labels[0]
        assert any(a11y.describe(t) == a11y.describe(control)
                   for t in a11y.related(label, Relation.LABEL_FOR)), \
            f"the label {name!r} does not say which control it labels"

    # The router status: its live text as name, what it is as description.
    label = a11y.the(window, Role.LABEL, "Router Status:")
    targets = a11y.related(label, Relation.LABEL_FOR)
    assert len(targets) == 1, f'"Router Status:" labels {len(targets)} nodes'
    status = targets[0]
    assert (status.get_role(), status.get_name(), status.get_description()) == \
        (Role.LABEL, "OFF", "Router Status"), \
        f"the router status is {a11y.describe(status)} described {status.get_description()!r}"

    table = a11y.the(window, Role.TABLE, "Clients:")
    assert a11y.column_headers(table) == ["MAC Address", "IP Address", "Host Name"], \
        f"the client table's column headers are {a11y.column_headers(table)}"
    spin = a11y.the(window, Role.SPIN_BUTTON, "Max Clients:")
    assert [a11y.describe(n) for n in a11y.related(spin, Relation.CONTROLLER_FOR)] == \
        ["text 'Max Clients:'"], "the spin button does not say it controls the max clients box"
    # Enter does nothing outside a focused button, so no button is announced as the default.
    defaults = [a11y.describe(n) for n in a11y.find_all(window, Role.PUSH_BUTTON)
                if State.IS_DEFAULT in a11y.states(n)]
    assert not defaults, f"announced as the default button: {defaults}"

    # Exactly the shown buttons and links, named by their texts (the menu button by its
    # name): the hidden refresh button, web link button and "Clear Fields" link are not
    # exposed.
    buttons = sorted(n.get_name() for n in a11y.find_all(window, Role.PUSH_BUTTON))
    assert buttons == ["Menu", "Start Palvenne", "Stop Palvenne"], \
        f"the window's buttons: {buttons}"
    links = [n.get_name() for n in a11y.find_all(window, Role.LINK)]
    assert len(links) == 3 and links[:2] == ["Show Password", "Help"] \
        and WEB_ADDRESS.match(links[2]), f"the window's links: {links}"
    hidden = [a11y.describe(c) for c in a11y.children(window)
              if not a11y.has_state(c, State.SHOWING)]
    assert not hidden, f"controls that are not shown are exposed: {hidden}"


def check_tab_order(window, events):
    a11y.focus(a11y.the(window, Role.TEXT, "Hotspot Name:"))
    for role, name in TAB_ORDER:
        events.clear()
        a11y.press_key(a11y.KEY_TAB)
        events.focused(f"Tab to reach {a11y.role_name(role)} {name!r}",
                       lambda node, role=role, name=name: matches(node, role, name))


def check_max_clients_keys(window, events):
    box = a11y.the(window, Role.TEXT, "Max Clients:")
    spin = a11y.the(window, Role.SPIN_BUTTON, "Max Clients:")
    assert (spin.get_minimum_value(), spin.get_maximum_value()) == (1, 10), \
        f"the spin button's range is {spin.get_minimum_value()} to {spin.get_maximum_value()}"
    a11y.focus(box)
    for value, key, expected in MAX_CLIENTS_KEYS:
        assert spin.set_current_value(value), f"the spin button refused the value {value}"
        a11y.wait_for(f"the box to show {value}", lambda v=value: a11y.text_of(box) == str(v))
        events.clear()
        a11y.press_key(key)
        a11y.wait_for(f"the box to read {expected!r} after a key at {value}",
                      lambda e=expected: a11y.text_of(box) == e)
        if expected != str(value):
            # A changed number is announced: the box reports the new text.
            events.wait(f"a text change of the box to {expected!r}",
                        lambda kind, source, detail, data, e=expected:
                        kind.startswith("object:text-changed:insert") and data == e
                        and matches(source, Role.TEXT, "Max Clients:"))
        fresh_value = a11y.fresh(spin).get_current_value()
        assert fresh_value == float(expected), \
            f"the spin button says {fresh_value} while the box reads {expected}"


def check_show_password_keys(window):
    """The show password link works from the keyboard (Enter and Space), and the key box
    and link are announced with their new state."""
    for key, link_now, box_role in [(a11y.KEY_RETURN, "Hide Password", Role.TEXT),
                                    (a11y.KEY_SPACE, "Show Password", Role.PASSWORD_TEXT)]:
        link = a11y.find_one(window, Role.LINK, "Show Password") or \
            a11y.the(window, Role.LINK, "Hide Password")
        a11y.focus(link)
        a11y.press_key(key)
        a11y.wait_for_one(window, Role.LINK, link_now)
        a11y.wait_for_one(window, box_role, "Password:")


def open_context_menu_entry(window, events, keys, entry, choose):
    """Opens the window's context menu from the keyboard and moves to an entry with the arrow
    keys; then chooses it with Enter (choose="key") or through its press action, as an
    assistive tool does (choose="action": the call must be answered at once, though the
    entry opens a modal box)."""
    a11y.focus(a11y.the(window, Role.TEXT, "Hotspot Name:"))
    keysym, modifiers = keys
    a11y.press_key(keysym, modifiers)
    # The menu appears without a chosen item; the arrows move through it, announced by
    # focus events (a popup menu is not a child of the application).
    for _ in range(20):
        events.clear()
        a11y.press_key(a11y.KEY_UP)
        item = events.focused("a menu item to take the focus",
                              lambda node: node.get_role() == Role.MENU_ITEM)
        if item.get_name() == entry:
            assert_every_focusable_named(item.get_parent(), "the context menu")
            if choose == "key":
                a11y.press_key(a11y.KEY_RETURN)
            else:
                a11y.do(item, "Press")
            return
    raise AssertionError(f"the context menu has no entry {entry!r}")


def check_share_from_list(window):
    """The Share From box's list, dropped down, is named and offers named connections."""
    combo = a11y.the(window, Role.COMBO_BOX, "Share From:")
    a11y.do(combo, "ShowMenu")
    shown = a11y.wait_for("the Share From list to drop down", lambda: next(
        (node for node in a11y.children(a11y.fresh(combo))
         if node.get_role() == Role.LIST and a11y.has_state(node, State.SHOWING)), None))
    assert shown.get_name() == "Share From:", \
        f"the dropped-down list is named {shown.get_name()!r}"
    items = [node.get_name() for node in a11y.children(shown)]
    assert items and all(items), f"the Share From list offers {items}"
    assert_every_focusable_named(window, "the window with the Share From list down")
    a11y.press_key(a11y.KEY_ESCAPE)  # closes the list, not the window
    a11y.wait_for("the Share From list to close",
                  lambda: not a11y.has_state(shown, State.SHOWING))


def wait_for_top_level(quillmoor, role, name):
    return a11y.wait_for(f"a {a11y.role_name(role)} named {name!r}", lambda: next(
        (top for top in quillmoor.top_levels() if matches(top, role, name)), None))


def wait_until_closed(quillmoor, role, name):
    a11y.wait_for(f"{a11y.role_name(role)} {name!r} to close", lambda: not any(
        matches(top, role, name) for top in quillmoor.top_levels()))


def check_keyboard_and_tree(program, out_dir):
    with running_program(program) as quillmoor:
        window = quillmoor.window
        events = a11y.Events("object:state-changed:focused", "object:text-changed")

        write_dump(os.path.join(out_dir, "tree-idle.txt"),
                   "quillmoor --simulate, idle main window", quillmoor.top_levels())
        assert_every_focusable_named(window, "the idle window")
        check_names_and_relations(window)
        check_tab_order(window, events)
        check_max_clients_keys(window, events)
        check_show_password_keys(window)
        check_share_from_list(window)

        # The About box through Shift+F10.
        open_context_menu_entry(window, events, (a11y.KEY_F10, a11y.SHIFT_MASK), "About...",
                                choose="key")
        about = wait_for_top_level(quillmoor, Role.DIALOG, "About")
        write_dump(os.path.join(out_dir, "tree-about.txt"), "the About box", [about])
        assert_every_focusable_named(about, "the About box")
        a11y.the(about, Role.LABEL, "Quillmoor, Version 1.0")
        ok = a11y.the(about, Role.PUSH_BUTTON, "OK")
        a11y.wait_for("the focus on the About box's OK",
                      lambda: a11y.has_state(ok, State.FOCUSED))
        a11y.press_key(a11y.KEY_RETURN)
        wait_until_closed(quillmoor, Role.DIALOG, "About")
        a11y.click(a11y.the(window, Role.LABEL, "Clients:"))  # no window manager re-activates

        # The event log through the context-menu key and the entry's action: the start-up's
        # lines are there.
        open_context_menu_entry(window, events, (a11y.KEY_MENU, 0), "Event log...",
                                choose="action")
        log_window = wait_for_top_level(quillmoor, Role.DIALOG, "Event log")
        write_dump(os.path.join(out_dir, "tree-event-log.txt"), "the event log", [log_window])
        assert_every_focusable_named(log_window, "the event log")
        lines = a11y.wait_for("event lines in the log", lambda: [
            line for node in a11y.walk(log_window) if node.get_text_iface() is not None
            for line in a11y.text_of(node).splitlines() if EVENT_LINE.match(line)])
        print(f"{len(lines)} event lines, the first: {lines[0]!r}")
        a11y.press_key(a11y.KEY_ESCAPE)
        wait_until_closed(quillmoor, Role.DIALOG, "Event log")
        a11y.click(a11y.the(window, Role.LABEL, "Clients:"))

        # Escape ends the program at once.
        a11y.focus(a11y.the(window, Role.TEXT, "Hotspot Name:"))
        a11y.press_key(a11y.KEY_ESCAPE)
        status = a11y.wait_for("quillmoor to end after Escape",
                               lambda: quillmoor.process.poll() is not None and
                               (quillmoor.process.returncode,))
        assert status == (0,), f"quillmoor ended with status {status[0]} after Escape"


if __name__ == "__main__":
    started = time.monotonic()
    result = main(check_keyboard_and_tree, __doc__)
    print(f"({time.monotonic() - started:.1f} s)", flush=True)
    sys.exit(result)
