#!/usr/bin/python3
"""Blocking a client in quillmoor --simulate as a screen-reader user does, checked from outside
through the accessibility bus: "Block" in the client list's own menu (opened with the
context-menu key on the chosen row) takes that client off the list, "Details..." there shows
what is known of it in a box; "Blocked devices..." in the
window's menu shows it in a named list, refuses a typed address that is no single device's with
an alert, blocks a good one and unblocks the chosen row, all from the keyboard.
"""

import os
import sys
import time

import atspi_client as a11y
from keyboard_and_tree_test import open_context_menu_entry, wait_for_top_level, \
    wait_until_closed
from main_path_test import alerts, dismiss_alert, wait_for_status, router_status
from program_under_test import main, running_program
from tree_dump import assert_every_focusable_named, write_dump

Role, State = a11y.Role, a11y.State

KEPT_OFF = "Devices kept off the hotspot:"
MAC_BOX = "MAC address:"
BAD_MAC = ("Type the device's MAC address as six pairs of hexadecimal digits joined by dashes "
           "or colons, such as 00-1A-2B-3C-4D-5E. A group or broadcast address, or one of only "
           "zeros, is no single device.")


def choose_first_row(table):
    """A click on the first row chooses it (alone) and gives the list the focus."""
    a11y.click(a11y.fresh(table).get_accessible_at(0, 0))
    a11y.wait_for("the first row chosen",
                  lambda: a11y.fresh(table).is_row_selected(0) and not any(
                      table.is_row_selected(row) for row in range(1, table.get_n_rows())))


def check_details_from_row(quillmoor, events):
    """Chooses the first client's row and opens its "Details..." box from the row's menu (the
    entry after "Block"): its MAC address, the time connected and the simulated signal."""
    window = quillmoor.window
    table = a11y.the(window, Role.TABLE, "Clients:")
    a11y.wait_for("two clients in the list", lambda: len(a11y.table_rows(table)) >= 2)
    choose_first_row(table)
    mac = a11y.table_rows(table)[0][0]
    a11y.press_key(a11y.KEY_MENU)
    names = []
    for _ in range(2):
        events.clear()
        a11y.press_key(a11y.KEY_DOWN)
        names.append(events.focused("a menu item to take the focus",
                                    lambda node: node.get_role() == Role.MENU_ITEM).get_name())
    assert names == ["Block", "Details..."], f"the row's menu offers {names!r}"
    a11y.press_key(a11y.KEY_RETURN)
    found = a11y.wait_for("the client details box", lambda: alerts(quillmoor))
    assert len(found) == 1, f"{len(found)} boxes are open"
    box = found[0]
    assert box.get_name() == "Client details", f"the box is called {box.get_name()!r}"
    texts = " ".join([box.get_description() or ""] +
                     [node.get_name() or "" for node in a11y.walk(box)])
    for expected in (f"MAC address: {mac}", "Connected for: ", "Signal: ", "Sent to it: "):
        assert expected in texts, f"the details box says {texts!r}, without {expected!r}"
    assert_every_focusable_named(box, "the client details box")
    a11y.do(a11y.the(box, Role.PUSH_BUTTON, "OK"), "Press")
    a11y.wait_for("the details box to close", lambda: not alerts(quillmoor))
    a11y.click(a11y.the(window, Role.LABEL, "Clients:"))  # no window manager re-activates
    assert mac in [row[0] for row in a11y.table_rows(table)], "the details box changed the list"
    print("details of", mac, "shown")


def block_from_row(quillmoor, events):
    """Chooses the first client's row with the arrow keys and blocks it from the row's menu;
    returns its MAC address."""
    window = quillmoor.window
    table = a11y.the(window, Role.TABLE, "Clients:")
    rows = a11y.wait_for("two clients in the list",
                         lambda: len(a11y.table_rows(table)) >= 2 and a11y.table_rows(table))
    choose_first_row(table)
    mac = a11y.table_rows(table)[0][0]
    a11y.press_key(a11y.KEY_MENU)
    # The row's menu opens without a chosen entry; the arrow keys move to "Block".
    events.clear()
    a11y.press_key(a11y.KEY_DOWN)
    item = events.focused("a menu item to take the focus",
                          lambda node: node.get_role() == Role.MENU_ITEM)
    assert item.get_name() == "Block", f"the row's menu offers {item.get_name()!r}"
    assert_every_focusable_named(item.get_parent(), "the client row's menu")
    a11y.press_key(a11y.KEY_RETURN)
    a11y.wait_for(f"{mac} to leave the client list",
                  lambda: mac not in [row[0] for row in a11y.table_rows(table)])
    print("blocked from its row:", mac, "of", [row[0] for row in rows])
    return mac


def check_blocked_box(quillmoor, events, mac, out_dir):
    window = quillmoor.window
    open_context_menu_entry(window, events, (a11y.KEY_MENU, 0), "Blocked devices...",
                            choose="key")
    box = wait_for_top_level(quillmoor, Role.DIALOG, "Blocked devices")
    write_dump(os.path.join(out_dir, "tree-blocked-devices.txt"), "the blocked devices box",
               [box])
    assert_every_focusable_named(box, "the blocked devices box")
    listed = a11y.the(box, Role.TABLE, KEPT_OFF)
    assert a11y.column_headers(listed) == ["MAC Address"], a11y.column_headers(listed)
    assert [row[0] for row in a11y.table_rows(listed)] == [mac], a11y.table_rows(listed)
    typed = a11y.the(box, Role.TEXT, MAC_BOX)
    block = a11y.the(box, Role.PUSH_BUTTON, "Block")
    unblock = a11y.the(box, Role.PUSH_BUTTON, "Unblock")
    close = a11y.the(box, Role.PUSH_BUTTON, "Close")
    assert State.IS_DEFAULT in a11y.states(close), "Close is not the box's default"

    # An address that is no single device's: an alert says how to write one.
    a11y.set_text(typed, "FF-FF-FF-FF-FF-FF")
    a11y.do(block, "Press")
    dismiss_alert(quillmoor, BAD_MAC)
    assert len(a11y.table_rows(a11y.fresh(listed))) == 1, "a refused address was listed"

    # A good one, with Enter in the address box.
    a11y.set_text(typed, "02-00-5E-10-00-01")
    a11y.click(typed)  # no window manager hands the activation back after the alert
    a11y.wait_for("the focus on the address box", lambda: a11y.has_state(typed, State.FOCUSED))
    a11y.press_key(a11y.KEY_RETURN)
    a11y.wait_for("the typed device in the list", lambda: [row[0] for row in a11y.table_rows(
        a11y.fresh(listed))] == [mac, "02-00-5E-10-00-01"])
    assert a11y.text_of(typed) == "", "the address box kept the blocked address"
    write_dump(os.path.join(out_dir, "tree-blocked-devices-two.txt"),
               "the blocked devices box with two devices", [box])

    # The first row chosen with the keyboard, then Unblock.
    choose_first_row(listed)
    a11y.do(unblock, "Press")
    a11y.wait_for(f"{mac} to leave the blocked list", lambda: [row[0] for row in a11y.table_rows(
        a11y.fresh(listed))] == ["02-00-5E-10-00-01"])
    assert not alerts(quillmoor), "an alert came with the unblock"

    a11y.press_key(a11y.KEY_ESCAPE)
    wait_until_closed(quillmoor, Role.DIALOG, "Blocked devices")
    a11y.click(a11y.the(window, Role.LABEL, "Clients:"))  # no window manager re-activates


def check_block(program, out_dir):
    with running_program(program) as quillmoor:
        window = quillmoor.window
        events = a11y.Events("object:state-changed:focused")
        a11y.set_text(a11y.the(window, Role.PASSWORD_TEXT, "Password:"), "correct horse battery")
        a11y.do(a11y.the(window, Role.PUSH_BUTTON, "Start Palvenne"), "Press")
        wait_for_status(router_status(window), "ON")
        check_details_from_row(quillmoor, events)
        mac = block_from_row(quillmoor, events)
        # Stopped, the inputs open again (the menu is opened from the name box); the list stays.
        a11y.do(a11y.the(window, Role.PUSH_BUTTON, "Stop Palvenne"), "Press")
        wait_for_status(router_status(window), "OFF")
        check_blocked_box(quillmoor, events, mac, out_dir)
        assert quillmoor.process.poll() is None, "quillmoor ended while blocking"


if __name__ == "__main__":
    started = time.monotonic()
    result = main(check_block, __doc__)
    print(f"({time.monotonic() - started:.1f} s)", flush=True)
    sys.exit(result)
