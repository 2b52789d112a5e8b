#!/usr/bin/python3
"""The window menu's boxes as a screen-reader user meets them in quillmoor --simulate, checked
from outside through the accessibility bus: the "Menu" button, which drops down the context
menu's entries (Escape closes that menu alone), "Join code..." (the code as a named image,
the network's name and its masked key, shown on request) and "Settings..." (the idle stop's
check box, its minutes with their spin button, the security and the band, OK and Cancel)
reached and worked from the keyboard, the choice kept (the idle stop in the user's settings
file, the band by the simulated PC) and shown again when the box reopens through the "Menu"
button.
"""

import os
import sys
import time

import atspi_client as a11y
from keyboard_and_tree_test import open_context_menu_entry, wait_for_top_level, \
    wait_until_closed
from program_under_test import main, running_program
from tree_dump import assert_every_focusable_named, write_dump

Role, State, Relation = a11y.Role, a11y.State, a11y.Relation

IDLE_STOP = "Stop the hotspot when no device has been connected"
MINUTES = "Minutes without a device:"
SECURITY = "Security:"
BAND = "Band:"
RADIO_NOTE = "The security and the band apply from the hotspot's next start."
DESKTOP_OPTIONS = ("Show an icon in the notification area", "Close to the notification area",
                   "Notify when a device joins or leaves")


def check_join_code(quillmoor, events, out_dir):
    window = quillmoor.window
    name = a11y.text_of(a11y.the(window, Role.TEXT, "Hotspot Name:"))
    open_context_menu_entry(window, events, (a11y.KEY_F10, a11y.SHIFT_MASK), "Join code...",
                            choose="key")
    box = wait_for_top_level(quillmoor, Role.DIALOG, "Join code")
    write_dump(os.path.join(out_dir, "tree-join-code.txt"), "the join code box", [box])
    assert_every_focusable_named(box, "the join code box")

    code = a11y.the(box, Role.IMAGE, "Join code")
    assert name in code.get_description(), \
        f"the code's description {code.get_description()!r} does not name the network"
    shown_name = a11y.the(box, Role.TEXT, "Network name")
    assert a11y.text_of(shown_name) == name, \
        f"the box shows the name {a11y.text_of(shown_name)!r}, the window {name!r}"
    masked = a11y.the(box, Role.PASSWORD_TEXT, "Password")
    for field in (shown_name, masked):
        assert State.READ_ONLY in a11y.states(field), f"{a11y.describe(field)} can be changed"

    close = a11y.the(box, Role.PUSH_BUTTON, "Close")
    assert State.IS_DEFAULT in a11y.states(close), "Close is not the join code box's default"
    a11y.wait_for("the focus on Close", lambda: a11y.has_state(close, State.FOCUSED))

    # The key, shown on request (Enter on the focused button), then the box closed by Escape.
    show = a11y.the(box, Role.PUSH_BUTTON, "Show password")
    a11y.focus(show)
    a11y.press_key(a11y.KEY_RETURN)
    key_box = a11y.wait_for_one(box, Role.TEXT, "Password")
    key = a11y.text_of(key_box)
    assert 8 <= len(key) <= 63, f"the key shown is {key!r}"
    a11y.the(box, Role.PUSH_BUTTON, "Hide password")
    a11y.press_key(a11y.KEY_ESCAPE)
    wait_until_closed(quillmoor, Role.DIALOG, "Join code")
    a11y.click(a11y.the(window, Role.LABEL, "Clients:"))  # no window manager re-activates


def window_menu_entries(window, events, keys):
    """The entries of the menu that keys open with the focus on the "Menu" button, read
    once Down has reached one, then closed again with Escape."""
    a11y.focus(a11y.the(window, Role.PUSH_BUTTON, "Menu"))
    keysym, modifiers = keys
    events.clear()
    a11y.press_key(keysym, modifiers)
    a11y.press_key(a11y.KEY_DOWN)
    item = events.focused("a menu item to take the focus",
                          lambda node: node.get_role() == Role.MENU_ITEM)
    menu = item.get_parent()
    assert_every_focusable_named(menu, "the window's menu")
    entries = [node.get_name() for node in a11y.children(menu)
               if node.get_role() == Role.MENU_ITEM]
    a11y.press_key(a11y.KEY_ESCAPE)
    a11y.wait_for("the menu to close", lambda: not a11y.has_state(menu, State.SHOWING))
    return entries


def check_menu_button(quillmoor, events):
    """The "Menu" button offers to show its menu; Space drops down the entries Shift+F10
    gives, and Escape closes that menu without ending the program."""
    window = quillmoor.window
    button = a11y.the(window, Role.PUSH_BUTTON, "Menu")
    actions = a11y.action_names(button)
    assert "ShowMenu" in actions and "Press" in actions, \
        f"the menu button's actions are {actions}"
    context = window_menu_entries(window, events, (a11y.KEY_F10, a11y.SHIFT_MASK))
    dropped = window_menu_entries(window, events, (a11y.KEY_SPACE, 0))
    assert dropped == context, f"the menu button offers {dropped}, the context menu {context}"
    for entry in ("About...", "Join code...", "Settings...", "Blocked devices...",
                  "Event log..."):
        assert entry in dropped, f"the menu button's menu has no {entry!r}: {dropped}"
    assert quillmoor.process.poll() is None, "Escape in the menu ended the program"
    a11y.wait_for("the focus back on the menu button",
                  lambda: a11y.has_state(button, State.FOCUSED))


def open_menu_button_entry(window, events, entry):
    """Opens the window's menu with Enter on the "Menu" button and moves to an entry with
    the arrow keys, chosen with Enter."""
    a11y.focus(a11y.the(window, Role.PUSH_BUTTON, "Menu"))
    a11y.press_key(a11y.KEY_RETURN)
    for _ in range(20):
        events.clear()
        a11y.press_key(a11y.KEY_DOWN)
        item = events.focused("a menu item to take the focus",
                              lambda node: node.get_role() == Role.MENU_ITEM)
        if item.get_name() == entry:
            a11y.press_key(a11y.KEY_RETURN)
            return
    raise AssertionError(f"the menu button's menu has no entry {entry!r}")


def combo_value(combo):
    """What a combo box shows, as a screen reader finds it: the entry marked in its list,
    dropped down for the look and closed again with Escape."""
    a11y.do(combo, "ShowMenu")
    shown = a11y.wait_for(f"the list of {a11y.describe(combo)} to drop down", lambda: next(
        (node for node in a11y.children(a11y.fresh(combo))
         if node.get_role() == Role.LIST and a11y.has_state(node, State.SHOWING)), None))
    marked = [node.get_name() for node in a11y.children(shown)
              if {State.SELECTED, State.FOCUSED} & set(a11y.states(node))]
    a11y.press_key(a11y.KEY_ESCAPE)
    a11y.wait_for("the list to close", lambda: not a11y.has_state(shown, State.SHOWING))
    return " ".join(marked)


def open_settings(quillmoor, events, through_button=False):
    if through_button:
        open_menu_button_entry(quillmoor.window, events, "Settings...")
    else:
        open_context_menu_entry(quillmoor.window, events, (a11y.KEY_MENU, 0), "Settings...",
                                choose="action")
    return wait_for_top_level(quillmoor, Role.DIALOG, "Settings")


def check_settings(quillmoor, events, out_dir):
    window = quillmoor.window
    box = open_settings(quillmoor, events)
    write_dump(os.path.join(out_dir, "tree-settings.txt"), "the settings box", [box])
    assert_every_focusable_named(box, "the settings box")

    check = a11y.the(box, Role.CHECK_BOX, IDLE_STOP)
    minutes = a11y.the(box, Role.TEXT, MINUTES)
    spin = a11y.the(box, Role.SPIN_BUTTON, MINUTES)
    assert (spin.get_minimum_value(), spin.get_maximum_value()) == (1, 120), \
        f"the minutes' range is {spin.get_minimum_value()} to {spin.get_maximum_value()}"
    assert [a11y.describe(n) for n in a11y.related(spin, Relation.CONTROLLER_FOR)] == \
        [a11y.describe(minutes)], "the spin button does not say it controls the minutes"
    labels = a11y.related(minutes, Relation.LABELLED_BY)
    assert [(n.get_role(), n.get_name()) for n in labels] == [(Role.LABEL, MINUTES)], \
        f"the minutes are labelled by {[a11y.describe(n) for n in labels]}"
    security = a11y.the(box, Role.COMBO_BOX, SECURITY)
    band = a11y.the(box, Role.COMBO_BOX, BAND)
    for combo in (security, band):
        assert State.ENABLED in a11y.states(combo), f"{a11y.describe(combo)} is closed"
    a11y.the(box, Role.LABEL, RADIO_NOTE)
    ok = a11y.the(box, Role.PUSH_BUTTON, "OK")
    a11y.the(box, Role.PUSH_BUTTON, "Cancel")
    assert State.IS_DEFAULT in a11y.states(ok), "OK is not the settings box's default"

    # Off by default, the minutes closed; the focus starts on the check box.
    assert State.CHECKED not in a11y.states(check), "the idle stop is on by default"
    assert State.ENABLED not in a11y.states(minutes), "the minutes are open while it is off"
    a11y.wait_for("the focus on the check box", lambda: a11y.has_state(check, State.FOCUSED))
    # The notification area and notification options: named, off by default; closing to the
    # notification area waits for the icon.
    desktop = {name: a11y.the(box, Role.CHECK_BOX, name) for name in DESKTOP_OPTIONS}
    for name, node in desktop.items():
        assert State.CHECKED not in a11y.states(node), f"{name!r} is on by default"
    assert State.ENABLED in a11y.states(desktop[DESKTOP_OPTIONS[0]]), "the icon cannot be chosen"
    assert State.ENABLED not in a11y.states(desktop[DESKTOP_OPTIONS[1]]), \
        "closing to the notification area is open without the icon"

    # Space turns it on, Tab reaches the minutes, Enter takes the choice.
    a11y.press_key(a11y.KEY_SPACE)
    a11y.wait_for("the check box to be checked", lambda: a11y.has_state(check, State.CHECKED))
    a11y.wait_for("the minutes to open", lambda: a11y.has_state(minutes, State.ENABLED))
    events.clear()
    a11y.press_key(a11y.KEY_TAB)
    events.focused("Tab to reach the minutes",
                   lambda node: node.get_role() == Role.TEXT and node.get_name() == MINUTES)
    a11y.set_text(minutes, "15")
    # Tab reaches the security, then the band, where Down picks 5 GHz.
    events.clear()
    a11y.press_key(a11y.KEY_TAB)
    events.focused("Tab to reach the security",
                   lambda node: node.get_role() == Role.COMBO_BOX and node.get_name() == SECURITY)
    events.clear()
    a11y.press_key(a11y.KEY_TAB)
    events.focused("Tab to reach the band",
                   lambda node: node.get_role() == Role.COMBO_BOX and node.get_name() == BAND)
    a11y.press_key(a11y.KEY_DOWN)
    chosen_band = combo_value(band)
    assert chosen_band == "5 GHz", f"the band reads {chosen_band!r} after Down"
    # Tab goes on below the band to the notification area options.
    events.clear()
    a11y.press_key(a11y.KEY_TAB)
    events.focused("Tab to reach the icon option",
                   lambda node: node.get_role() == Role.CHECK_BOX and
                   node.get_name() == DESKTOP_OPTIONS[0])
    a11y.press_key(a11y.KEY_RETURN)
    wait_until_closed(quillmoor, Role.DIALOG, "Settings")
    a11y.click(a11y.the(window, Role.LABEL, "Clients:"))

    # Kept in the user's own settings file.
    path = os.path.join(quillmoor.desktop.env["XDG_CONFIG_HOME"], "Brakenfield",
                        "Quillmoor.conf")
    stored = a11y.wait_for(f"the choice in {path}", lambda: os.path.exists(path) and open(
        path, encoding="utf-8").read())
    assert "IdleStop=1" in stored and "IdleStopMinutes=15" in stored, \
        f"the settings file holds {stored!r}"

    # Shown again as chosen (the box opened through the menu button); Escape leaves it so.
    box = open_settings(quillmoor, events, through_button=True)
    check = a11y.the(box, Role.CHECK_BOX, IDLE_STOP)
    assert State.CHECKED in a11y.states(check), "the idle stop is off again on reopening"
    assert a11y.text_of(a11y.the(box, Role.TEXT, MINUTES)) == "15", "the minutes were not kept"
    band = a11y.the(box, Role.COMBO_BOX, BAND)
    shown_band = combo_value(band)
    assert shown_band == "5 GHz", f"the band reads {shown_band!r} on reopening"
    a11y.press_key(a11y.KEY_ESCAPE)
    wait_until_closed(quillmoor, Role.DIALOG, "Settings")
    a11y.click(a11y.the(window, Role.LABEL, "Clients:"))


def check_menu_boxes(program, out_dir):
    with running_program(program) as quillmoor:
        events = a11y.Events("object:state-changed:focused")
        check_menu_button(quillmoor, events)
        check_join_code(quillmoor, events, out_dir)
        check_settings(quillmoor, events, out_dir)

        window = quillmoor.window
        a11y.focus(a11y.the(window, Role.TEXT, "Hotspot Name:"))
        a11y.press_key(a11y.KEY_ESCAPE)
        status = a11y.wait_for("quillmoor to end after Escape",
                               lambda: quillmoor.process.poll() is not None and
                               (quillmoor.process.returncode,))
        assert status == (0,), f"quillmoor ended with status {status[0]} after Escape"


if __name__ == "__main__":
    started = time.monotonic()
    result = main(check_menu_boxes, __doc__)
    print(f"({time.monotonic() - started:.1f} s)", flush=True)
    sys.exit(result)
