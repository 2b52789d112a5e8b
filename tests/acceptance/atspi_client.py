"""A small client of the accessibility bus: finds a program's controls by role and name,
reads and drives them through their interfaces, sends keys, listens to events, and waits
with deadlines.

Import this module only once the environment names the desktop to read (DISPLAY and
DBUS_SESSION_BUS_ADDRESS): the bus connection is made once per process.
"""

import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

Role = Atspi.Role
State = Atspi.StateType
Relation = Atspi.RelationType

# X keysyms of the keys the tests press.
KEY_RETURN = 0xFF0D
KEY_SPACE = 0x0020
KEY_TAB = 0xFF09
KEY_ESCAPE = 0xFF1B
KEY_UP = 0xFF52
KEY_DOWN = 0xFF54
KEY_F10 = 0xFFC7
KEY_MENU = 0xFF67
SHIFT_MASK = 1

# How long a call on the bus may take before it counts as unanswered (milliseconds): far
# above what an answer takes, far below libatspi's own 25 s.
CALL_TIMEOUT_MS = 10000

_connected = False


def connect():
    global _connected
    if not _connected:
        Atspi.init()
        Atspi.set_timeout(CALL_TIMEOUT_MS, -1)
        _connected = True


class NotFound(AssertionError):
    """What was waited for did not come before its deadline."""


def pump():
    """Handles pending bus messages: event callbacks and the client's cache updates."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def fresh(node):
    """Drops what the client cached of a node and its children, so the next read asks."""
    try:
        node.clear_cache()
    except GLib.Error:
        pass
    return node


def wait_for(what, probe, timeout=20.0, interval=0.1):
    """Calls probe() until it returns something true and returns that, else raises NotFound
    naming `what`. Bus errors while the program changes its tree count as "not yet"."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            result = probe()
            if result:
                return result
        except GLib.Error as error:
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last bus error: {last_error.message})" if last_error else ""
            raise NotFound(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)


# -- reading a node -----------------------------------------------------------------------


def children(node):
    result = []
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            result.append(child)
    return result


def walk(node):
    """The node and every node below it, depth first, in child order."""
    yield node
    for child in children(node):
        yield from walk(child)


def role_name(role):
    return Atspi.role_get_name(role)


def states(node):
    return {State(s) for s in node.get_state_set().get_states()}


def has_state(node, state):
    return fresh(node).get_state_set().contains(state)


def state_names(node):
    return sorted(Atspi.StateType(s).value_nick for s in node.get_state_set().get_states())


def relations(node):
    """[(relation type, [targets])] of a node."""
    result = []
    for relation in node.get_relation_set() or []:
        targets = [relation.get_target(i) for i in range(relation.get_n_targets())]
        result.append((relation.get_relation_type(), targets))
    return result


def related(node, relation_type):
    for kind, targets in relations(node):
        if kind == relation_type:
            return targets
    return []


def describe(node):
    """Role and name, for messages."""
    try:
        return f"{role_name(node.get_role())} {node.get_name()!r}"
    except GLib.Error as error:
        return f"<gone: {error.message}>"


def action_names(node):
    if node.get_action_iface() is None:
        return []
    with warnings.catch_warnings():
        # get_action_name is the only name getter this libatspi exposes to Python.
        warnings.simplefilter("ignore", DeprecationWarning)
        return [Atspi.Action.get_action_name(node, i)
                for i in range(Atspi.Action.get_n_actions(node))]


def text_of(node):
    fresh(node)
    if node.get_text_iface() is None:
        raise AssertionError(f"{describe(node)} has no text interface")
    return Atspi.Text.get_text(node, 0, -1)


def table_rows(table):
    """The cells' texts of a table, row by row."""
    fresh(table)
    rows = []
    for row in range(table.get_n_rows()):
        cells = []
        for column in range(table.get_n_columns()):
            cell = table.get_accessible_at(row, column)
            cells.append(cell.get_name() if cell is not None else None)
        rows.append(cells)
    return rows


def column_headers(table):
    """The names of a table's column headers, as its children show them (the table
    interface answers for headers only while there is a row)."""
    return [node.get_name() for node in children(fresh(table))
            if node.get_role() == Role.TABLE_COLUMN_HEADER]


# -- finding nodes ------------------------------------------------------------------------


def application_of(pid):
    """The application node that the process with this id registered, or None."""
    desktop = fresh(Atspi.get_desktop(0))
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def find_all(root, role, name=None):
    return [node for node in walk(fresh(root))
            if node.get_role() == role and (name is None or node.get_name() == name)]


def find_one(root, role, name=None):
    """The one node with this role (and name) below root, or None. Several are an error:
    a control must be unique by role and name to be found by them."""
    found = find_all(root, role, name)
    if len(found) > 1:
        raise AssertionError(f"{len(found)} nodes are {role_name(role)} {name!r}")
    return found[0] if found else None


def the(root, role, name=None):
    """The one node with this role and name, which must be there now."""
    node = find_one(root, role, name)
    if node is None:
        raise AssertionError(f"no {role_name(role)} named {name!r} below {describe(root)}")
    return node


def wait_for_one(root, role, name=None, timeout=20.0):
    return wait_for(f"a {role_name(role)} named {name!r}",
                    lambda: find_one(root, role, name), timeout)


# -- driving nodes ------------------------------------------------------------------------


def do(node, action):
    """Runs a named action of a node (Qt names a button's "Press", a spin's "Increase")."""
    names = action_names(node)
    if action not in names:
        raise AssertionError(f"{describe(node)} has no {action!r} action (it has {names})")
    try:
        done = Atspi.Action.do_action(node, names.index(action))
    except GLib.Error as error:
        raise AssertionError(
            f"{describe(node)} did not answer its {action!r} action: {error.message}") from None
    if not done:
        raise AssertionError(f"{describe(node)} refused its {action!r} action")


def set_text(node, text):
    """Replaces a field's text through the editable-text interface, as an assistive tool
    does."""
    if node.get_editable_text_iface() is None:
        raise AssertionError(f"{describe(node)} has no editable-text interface")
    if not node.set_text_contents(text):
        raise AssertionError(f"{describe(node)} refused the text {text!r}")


def focus(node):
    if not node.grab_focus():
        raise AssertionError(f"{describe(node)} did not take the focus")
    wait_for(f"the focus on {describe(node)}", lambda: has_state(node, State.FOCUSED))


def click(node):
    """Clicks the left button a few pixels inside the node's left edge, half-way down."""
    box = node.get_extents(Atspi.CoordType.SCREEN)
    if box.width <= 0 or box.height <= 0:
        raise AssertionError(f"{describe(node)} has no area on screen to click")
    if not Atspi.generate_mouse_event(box.x + min(3, box.width // 2), box.y + box.height // 2,
                                      "b1c"):
        raise AssertionError(f"the click on {describe(node)} was not sent")


def press_key(keysym, modifiers=0):
    """Sends one key press and release to the focused window, with modifiers held."""
    if modifiers:
        Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.LOCKMODIFIERS)
    try:
        Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    finally:
        if modifiers:
            Atspi.generate_keyboard_event(modifiers, None, Atspi.KeySynthType.UNLOCKMODIFIERS)


# -- events -------------------------------------------------------------------------------


class Events:
    """Records the events of the given kinds (e.g. "object:state-changed:focused") from the
    moment it is created; pump() delivers them."""

    def __init__(self, *kinds):
        self.seen = []  # [(type, source, detail1, any_data)]
        self._listener = Atspi.EventListener.new(self._on_event)
        for kind in kinds:
            self._listener.register(kind)

    def _on_event(self, event):
        self.seen.append((event.type, event.source, event.detail1, event.any_data))

    def clear(self):
        pump()
        self.seen = []

    def wait(self, what, match, timeout=20.0):
        """Waits for a recorded event for which match(type, source, detail1, data) holds
        and returns its source."""

        def probe():
            for kind, source, detail, data in self.seen:
                try:
                    if match(kind, source, detail, data):
                        return source
                except GLib.Error:
                    continue
            return None

        return wait_for(what, probe, timeout)

    def focused(self, what, match=lambda node: True, timeout=20.0):
        """The source of a "focused" event whose node satisfies match."""
        return self.wait(what, lambda kind, source, detail, data:
                         kind == "object:state-changed:focused" and detail == 1
                         and match(source), timeout)
