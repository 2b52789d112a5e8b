#!/usr/bin/python3
"""The main path of quillmoor --simulate, driven from outside through the accessibility bus
as an assistive tool would: every control is found by its role and name only.

Types a name and a key, starts the hotspot, watches the simulated clients arrive in the
table (MAC address first, then IP address and host name), stops it and sees the table empty
and the router status back at "OFF". A wrong key on the way must give an alert with its text.
"""

import os
import re
import sys
import time

import atspi_client as a11y
from program_under_test import main, running_program
from tree_dump import assert_every_focusable_named, write_dump

Role, State, Relation = a11y.Role, a11y.State, a11y.Relation

KEY_TOO_SHORT = "Hosted network key should contain 8 ~ 63 case-sensitive characters."
MAC_TEXT = re.compile(r"^[0-9A-F]{2}(-[0-9A-F]{2}){5}$")
# The private side of connection sharing.
CLIENT_ADDRESS = re.compile(r"^192\.168\.137\.(\d{1,3})$")
NAME_LIMIT = 32

# How long the simulated clients may take, generously: they join over a few seconds.
CLIENTS_DEADLINE = 40.0


def router_status(window):
    """The text that the "Router Status:" label labels."""
    label = a11y.the(window, Role.LABEL, "Router Status:")
    targets = a11y.related(label, Relation.LABEL_FOR)
    assert len(targets) == 1, f'"Router Status:" labels {len(targets)} nodes, not one'
    return targets[0]


def wait_for_status(status, text):
    a11y.wait_for(f'the router status to read "{text}"',
                  lambda: a11y.fresh(status).get_name() == text)


def sensitive(node):
    return a11y.has_state(node, State.SENSITIVE)


def alerts(quillmoor):
    return [node for top in quillmoor.top_levels() for node in a11y.walk(top)
            if node.get_role() == Role.ALERT]


def dismiss_alert(quillmoor, text):
    """Waits for the one alert, checks that its text is `text` and presses its OK."""
    found = a11y.wait_for(f"an alert saying {text!r}", lambda: alerts(quillmoor))
    assert len(found) == 1, f"{len(found)} alerts are open"
    alert = found[0]
    shown = [alert.get_description()] + [
        node.get_name() for node in a11y.walk(alert) if node.get_role() == Role.LABEL]
    assert text in shown, f"the alert says {shown}, not {text!r}"
    assert_every_focusable_named(alert, "the alert")
    a11y.do(a11y.the(alert, Role.PUSH_BUTTON, "OK"), "Press")
    a11y.wait_for("the alert to close", lambda: not alerts(quillmoor))


def watch_clients(table):
    """Reads the table until three clients have their addresses and two their host names;
    returns the final rows and every row that was ever seen, in order."""
    seen = []

    def settled():
        rows = a11y.table_rows(table)
        for row in rows:
            if row not in seen:
                seen.append(row)
        named = [row for row in rows if row[2]]
        if len(rows) == 3 and all(row[1] for row in rows) and len(named) >= 2:
            return rows
        return None

    rows = a11y.wait_for("three clients with their IP addresses and two host names",
                         settled, timeout=CLIENTS_DEADLINE)
    return rows, seen


def check_main_path(program, out_dir):
    with running_program(program) as quillmoor:
        window = quillmoor.window

        # Every control by role and name.
        name_box = a11y.the(window, Role.TEXT, "Hotspot Name:")
        key_box = a11y.the(window, Role.PASSWORD_TEXT, "Password:")
        a11y.the(window, Role.COMBO_BOX, "Share From:")
        a11y.the(window, Role.TEXT, "Max Clients:")
        start = a11y.the(window, Role.PUSH_BUTTON, "Start Palvenne")
        stop = a11y.the(window, Role.PUSH_BUTTON, "Stop Palvenne")
        table = a11y.the(window, Role.TABLE, "Clients:")
        status = router_status(window)

        assert a11y.fresh(status).get_name() == "OFF", \
            f"the router status reads {status.get_name()!r} before any start"
        assert sensitive(start) and not sensitive(stop), \
            "before a start, Start should be enabled and Stop disabled"
        assert a11y.column_headers(table) == ["MAC Address", "IP Address", "Host Name"], \
            f"the table's columns are {a11y.column_headers(table)}"
        assert a11y.table_rows(table) == [], "the table has rows before any start"

        # A text set from outside counts as typing: the name box's limit cuts it.
        a11y.set_text(name_box, "N" * (NAME_LIMIT + 8))
        kept = a11y.wait_for("the name box to take the text", lambda: a11y.text_of(name_box))
        assert kept == "N" * NAME_LIMIT, \
            f"a {NAME_LIMIT + 8}-character name was kept as {len(kept)} characters"
        a11y.set_text(name_box, "Quillmoor Acceptance")
        a11y.wait_for("the new name",
                      lambda: a11y.text_of(name_box) == "Quillmoor Acceptance")

        # A key that is too short: an alert with the text, then the focus on the key box.
        a11y.set_text(key_box, "short")
        a11y.do(start, "Press")
        dismiss_alert(quillmoor, KEY_TOO_SHORT)
        # Without a window manager nothing hands the activation back to the window when the
        # alert closes; a click on a label (which takes no focus) does.
        a11y.click(a11y.the(window, Role.LABEL, "Clients:"))
        a11y.wait_for("the focus on the key box after the alert",
                      lambda: a11y.has_state(key_box, State.FOCUSED))
        assert a11y.fresh(status).get_name() == "OFF", "a refused start changed the status"

        # A good key: the hotspot starts.
        a11y.set_text(key_box, "correct horse battery")
        a11y.do(start, "Press")
        wait_for_status(status, "ON")
        a11y.wait_for("Start disabled and Stop enabled while running",
                      lambda: not sensitive(start) and sensitive(stop))

        # The clients: a row with its MAC address first, its addresses later.
        rows, seen = watch_clients(table)
        print("client rows:", rows)
        macs = [row[0] for row in rows]
        assert all(MAC_TEXT.match(mac) for mac in macs), f"MAC texts {macs}"
        assert len(set(macs)) == 3, f"the three clients' MAC addresses are not distinct: {macs}"
        for mac, address, _ in rows:
            assert CLIENT_ADDRESS.match(address), f"client {mac} has the IP address {address!r}"
        unnamed = [row for row in rows if not row[2]]
        assert len(unnamed) == 1, f"one client should have no host name: {rows}"
        assert any(row[0] and not row[1] for row in seen), (
            "no row was ever seen with its MAC address before its IP address; rows seen: "
            f"{seen}")

        write_dump(os.path.join(out_dir, "tree-running.txt"),
                   "quillmoor --simulate, running with three clients", quillmoor.top_levels())
        assert_every_focusable_named(window, "the running window")

        # Stop: the rows go and "OFF" comes back.
        a11y.do(stop, "Press")
        wait_for_status(status, "OFF")
        a11y.wait_for("the table to empty", lambda: a11y.table_rows(table) == [])
        a11y.wait_for("Start enabled and Stop disabled after the stop",
                      lambda: sensitive(start) and not sensitive(stop))
        assert quillmoor.process.poll() is None, "quillmoor ended during the main path"


if __name__ == "__main__":
    started = time.monotonic()
    status = main(check_main_path, __doc__)
    print(f"({time.monotonic() - started:.1f} s)", flush=True)
    sys.exit(status)
