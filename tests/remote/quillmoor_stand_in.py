"""A python3-dbusmock template that stands in for the Quillmoor service in the clients' tests.

It serves the API of org.quillmoor.Quillmoor2.xml on one object: the hotspot (its properties,
clients, key, holds of Start(false) per bus connection, dropped when the connection leaves the
bus), the connections and their roles, the service's messages. Test hooks on the interface
org.quillmoor.Test make callers refused, make the hotspot (un)available, let clients join,
change and leave, switch the radio, make the next start fail, and emit a message.
Parameters: "state", "name", "connections" (that many more wired connections, eth1 on) and
"joins" (that many clients join, a third of a second apart, after each start).
Start it with
    python3 -m dbusmock --system --template tests/remote/quillmoor_stand_in.py
"""

import re

import dbus
import dbus.service
from gi.repository import GLib

from dbusmock import MOCK_IFACE  # noqa: F401  (the mock interface the tests also use)

BUS_NAME = 'org.quillmoor.Quillmoor2'
MAIN_OBJ = '/org/quillmoor/Quillmoor2'
MAIN_IFACE = 'org.quillmoor.Quillmoor2.Hotspot'
SYSTEM_BUS = True

HOTSPOT = MAIN_IFACE
SHARING = 'org.quillmoor.Quillmoor2.Sharing'
SERVICE = 'org.quillmoor.Quillmoor2.Service'
PROPERTIES = 'org.freedesktop.DBus.Properties'
TEST = 'org.quillmoor.Test'
ERR = 'org.quillmoor.Quillmoor2.Error.'
HOTSPOT_IF = 'wlan0'
LIMIT = 2007

SETTINGS = {
    'name': ('ay', 'Name'), 'max_clients': ('u', 'MaxClients'), 'allowed': ('b', 'Allowed'),
    'security': ('s', 'Security'), 'band': ('s', 'Band'),
    'max_channel_width': ('s', 'MaxChannelWidth'), 'idle_stop_minutes': ('u', 'IdleStopMinutes'),
}
MAC = re.compile(r'^[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(\1[0-9A-Fa-f]{2}){4}$')


def _error(name, text):
    return dbus.exceptions.DBusException(text, name=ERR + name)


def load(mock, parameters):
    mock.holds = {}          # bus connection -> Start(false) count
    mock.stay = False        # a Start(true) is in force
    mock.key = ('', False)
    mock.clients = []        # dicts: mac, ip, name, joined
    mock.refuse = False
    mock.fail_start = None   # (error name, sentence) for the next start
    mock.hold_state_signal = False
    mock.held_state_signal = None
    mock.messages = []
    mock.roles = {}
    mock.control_calls = []
    mock.joins = int(parameters.get('joins', 0))
    mock.connections = [
        ('eth0', 'Ethernet', 'Intel Ethernet', 'ethernet', 'connected'),
        ('wlan1', 'Wi-Fi', 'Intel Wi-Fi 6', 'wifi', 'connected'),
    ]
    for i in range(int(parameters.get('connections', 0))):
        mock.connections.append(('eth%d' % (i + 1), 'Wired %d' % (i + 1), 'Virtual Ethernet',
                                 'ethernet', 'connected'))
    state = parameters.get('state', 'idle')
    mock.AddProperties(HOTSPOT, {
        'State': dbus.String(state),
        'StateReason': dbus.String('none'),
        'Name': dbus.ByteArray(parameters.get('name', 'Quillmoor Test').encode()),
        'MaxClients': dbus.UInt32(8),
        'MaxClientsLimit': dbus.UInt32(LIMIT),
        'Allowed': dbus.Boolean(state != 'unavailable'),
        'Security': dbus.String('wpa2'),
        'Band': dbus.String('2.4'),
        'MaxChannelWidth': dbus.String('widest'),
        'IdleStopMinutes': dbus.UInt32(0),
        'Interface': dbus.String(HOTSPOT_IF),
        'Bssid': dbus.String(''),
        'Frequency': dbus.UInt32(0),
        'Standard': dbus.String(''),
        'ChannelWidth': dbus.UInt32(0),
        'ClientCount': dbus.UInt32(0),
        'SoftwareRadioOn': dbus.Boolean(True),
        'HardwareRadioOn': dbus.Boolean(True),
        'BlockedDevices': dbus.Array([], signature='s'),
    })
    mock.AddProperties(SHARING, {
        'Installed': dbus.Boolean(True),
        'Connections': _connections(mock, state),
        'LastShared': dbus.String(''),
        'Sharing': dbus.String('none'),
    })
    mock.AddProperties(SERVICE, {'Version': dbus.String('2.0-test')})
    # A Start(false) is held by its bus connection only while that connection is there.
    mock.connection.add_signal_receiver(
        lambda name, old, new: _left_bus(mock, str(name), str(new)),
        signal_name='NameOwnerChanged', dbus_interface='org.freedesktop.DBus',
        bus_name='org.freedesktop.DBus', path='/org/freedesktop/DBus')


def _connections(self, state):
    out = []
    listed = list(self.connections)
    if state == 'active':
        listed.append((HOTSPOT_IF, HOTSPOT_IF, 'Wi-Fi hotspot', 'wifi', 'connected'))
    for (cid, name, device, kind, link) in listed:
        out.append(dbus.Dictionary({'id': cid, 'name': name, 'device': device, 'type': kind,
                                    'state': link, 'role': self.roles.get(cid, 'none')},
                                   signature='sv'))
    return dbus.Array(out, signature='a{sv}')


def _prop(self, name, iface=HOTSPOT):
    return self.props[iface][name]


def _changed(self, iface, values):
    for name, value in values.items():
        self.props[iface][name] = value
    self.EmitSignal(PROPERTIES, 'PropertiesChanged', 'sa{sv}as', [iface, values, []])


def _sharing_word(self):
    if str(_prop(self, 'State')) != 'active':
        return 'none'
    return 'shared' if 'public' in self.roles.values() else 'local-only'


def _sharing_changed(self):
    _changed(self, SHARING, {'Connections': _connections(self, str(_prop(self, 'State'))),
                             'Sharing': dbus.String(_sharing_word(self))})


def _client(c):
    return dbus.Dictionary({'mac': c['mac'], 'ip': c['ip'], 'name': c['name'],
                            'joined': dbus.UInt64(c['joined'])}, signature='sv')


def _move(self, new, reason):
    old = str(_prop(self, 'State'))
    if old == new:
        return
    if old == 'active':
        for c in self.clients:
            self.EmitSignal(HOTSPOT, 'ClientLeft', 'ss', [c['mac'], 'stopped'])
        self.holds = {}
        self.stay = False
        self.clients = []
        # The hotspot's own side goes with it; the shared connection stays chosen.
        self.roles = {c: r for c, r in self.roles.items() if r != 'private'}
    active = new == 'active'
    values = {'State': dbus.String(new), 'StateReason': dbus.String(reason),
              'Bssid': dbus.String('02:11:22:33:44:55' if active else ''),
              'Frequency': dbus.UInt32(2437 if active else 0),
              'Standard': dbus.String('802.11n' if active else ''),
              'ChannelWidth': dbus.UInt32(40 if active else 0),
              'ClientCount': dbus.UInt32(0)}
    if active and self.joins:
        _schedule_joins(self)
    if self.hold_state_signal and active:
        for name, value in values.items():
            self.props[HOTSPOT][name] = value
        self.held_state_signal = values
    else:
        _changed(self, HOTSPOT, values)
    _sharing_changed(self)


def _schedule_joins(self):
    pending = list(range(1, self.joins + 1))

    def join_next():
        if str(_prop(self, 'State')) != 'active' or not pending:
            return False
        n = pending.pop(0)
        mac = '02:5a:00:00:00:%02x' % n
        if mac not in [str(b) for b in _prop(self, 'BlockedDevices')]:
            Join(self, mac, '192.168.137.%d' % (10 + n), 'stand-in-%d' % n)
        return bool(pending)

    GLib.timeout_add(333, join_next)


def _control(self, what, action='org.quillmoor.control'):
    self.control_calls.append(what)
    if self.refuse:
        raise _error('NotAuthorized', 'Not allowed: this needs the polkit action %s.' % action)


def _mac(text):
    text = str(text)
    if not MAC.match(text):
        raise _error('InvalidArgument', 'A MAC address is six pairs of hex digits joined by '
                     '":" or "-", such as aa:bb:cc:dd:ee:ff.')
    mac = text.lower().replace('-', ':')
    first = int(mac[:2], 16)
    if first & 1 or mac == '00:00:00:00:00:00':
        raise _error('InvalidArgument', 'A group address or the zero address is no device.')
    return mac


def _left_bus(self, name, new):
    if new == '' and name in self.holds:
        del self.holds[name]
        _release_check(self)


def _release_check(self):
    if sum(self.holds.values()) == 0 and not self.stay:
        _move(self, 'idle', 'requested')


@dbus.service.method(HOTSPOT, in_signature='', out_signature='aa{sv}')
def GetClients(self):
    return dbus.Array([_client(c) for c in self.clients], signature='a{sv}')


@dbus.service.method(HOTSPOT, in_signature='a{sv}', out_signature='')
def Configure(self, settings):
    _control(self, 'Configure')
    changed = {}
    for key, value in settings.items():
        key = str(key)
        if key not in SETTINGS:
            raise _error('InvalidArgument', 'There is no setting "%s".' % key)
        kind, prop = SETTINGS[key]
        if kind == 'ay':
            if not isinstance(value, dbus.ByteArray) and not (
                    isinstance(value, dbus.Array) and value.signature == 'y'):
                raise _error('InvalidArgument', 'The name is bytes (ay).')
            name = bytes(value)
            if not 1 <= len(name) <= 32 or b'\0' in name:
                raise _error('InvalidArgument',
                             'The network name must be 1 to 32 bytes, without a NUL byte.')
            changed[prop] = dbus.ByteArray(name)
        elif kind == 'u':
            if not isinstance(value, dbus.UInt32):
                raise _error('InvalidArgument', '%s is an unsigned number (u).' % key)
            top = LIMIT if key == 'max_clients' else 120
            low = 1 if key == 'max_clients' else 0
            if not low <= int(value) <= top:
                raise _error('InvalidArgument', '%s must be from %d to %d.' % (key, low, top))
            changed[prop] = dbus.UInt32(value)
        elif kind == 'b':
            if not isinstance(value, dbus.Boolean):
                raise _error('InvalidArgument', '%s is true or false (b).' % key)
            changed[prop] = dbus.Boolean(value)
        else:
            words = {'security': ('wpa2', 'wpa2-wpa3'), 'band': ('2.4', '5'),
                     'max_channel_width': ('widest', '20', '40', '80')}[key]
            if not isinstance(value, dbus.String) or str(value) not in words:
                raise _error('InvalidArgument', '%s must be %s.' % (key, ', '.join(words)))
            changed[prop] = dbus.String(value)
    if not changed:
        return
    state = str(_prop(self, 'State'))
    _changed(self, HOTSPOT, changed)
    if 'Allowed' in changed:
        if not changed['Allowed']:
            _move(self, 'unavailable', 'requested')
            return
        if state == 'unavailable':
            _move(self, 'idle', 'requested')
    if state == 'active' and ('Name' in changed or 'MaxClients' in changed):
        _move(self, 'idle', 'settings-changed')


@dbus.service.method(HOTSPOT, in_signature='sb', out_signature='')
def SetKey(self, key, persistent):
    _control(self, 'SetKey')
    key = str(key)
    passphrase = 8 <= len(key) <= 63 and all(0x20 <= ord(c) <= 0x7e for c in key)
    raw = len(key) == 64 and all(c in '0123456789abcdefABCDEF' for c in key)
    if not passphrase and not raw:
        raise _error('InvalidArgument', 'The key must be 8 to 63 printable ASCII characters, '
                     'or 64 hexadecimal digits.')
    self.key = (key, bool(persistent))


@dbus.service.method(HOTSPOT, in_signature='', out_signature='sb')
def GetKey(self):
    _control(self, 'GetKey', 'org.quillmoor.read-key')
    return (dbus.String(self.key[0]), dbus.Boolean(self.key[1]))


@dbus.service.method(HOTSPOT, in_signature='b', out_signature='', sender_keyword='sender')
def Start(self, stay, sender=None):
    _control(self, 'Start(%s)' % ('true' if stay else 'false'))
    if self.fail_start is not None:
        name, text = self.fail_start
        self.fail_start = None
        raise _error(name, text)
    if str(_prop(self, 'State')) == 'unavailable':
        raise _error('Busy', 'The hotspot is not allowed to run.')
    _move(self, 'active', 'requested')
    if stay:
        self.stay = True
    else:
        self.holds[sender] = self.holds.get(sender, 0) + 1


@dbus.service.method(HOTSPOT, in_signature='', out_signature='', sender_keyword='sender')
def Release(self, sender=None):
    _control(self, 'Release')
    if self.holds.get(sender, 0) == 0:
        raise _error('NotFound', 'This caller holds no start of the hotspot.')
    self.holds[sender] -= 1
    _release_check(self)


@dbus.service.method(HOTSPOT, in_signature='', out_signature='')
def Stop(self):
    _control(self, 'Stop')
    if str(_prop(self, 'State')) == 'active':
        _move(self, 'idle', 'requested')


@dbus.service.method(HOTSPOT, in_signature='s', out_signature='')
def Block(self, mac):
    _control(self, 'Block')
    mac = _mac(mac)
    if mac in [c['mac'] for c in self.clients]:
        self.clients = [c for c in self.clients if c['mac'] != mac]
        self.EmitSignal(HOTSPOT, 'ClientLeft', 'ss', [mac, 'blocked'])
        _changed(self, HOTSPOT, {'ClientCount': dbus.UInt32(len(self.clients))})
    blocked = [str(b) for b in _prop(self, 'BlockedDevices')]
    if mac not in blocked:
        _changed(self, HOTSPOT, {'BlockedDevices': dbus.Array(blocked + [mac], signature='s')})


@dbus.service.method(HOTSPOT, in_signature='s', out_signature='')
def Unblock(self, mac):
    _control(self, 'Unblock')
    mac = _mac(mac)
    blocked = [str(b) for b in _prop(self, 'BlockedDevices')]
    if mac not in blocked:
        raise _error('NotFound', '%s is not blocked.' % mac)
    blocked.remove(mac)
    _changed(self, HOTSPOT, {'BlockedDevices': dbus.Array(blocked, signature='s')})


@dbus.service.method(HOTSPOT, in_signature='', out_signature='')
def FlushNeighbours(self):
    _control(self, 'FlushNeighbours')


def _known(self, cid):
    if cid not in [c[0] for c in self.connections] and not (
            cid == HOTSPOT_IF and str(_prop(self, 'State')) == 'active'):
        raise _error('NotFound', 'There is no connection "%s".' % cid)


@dbus.service.method(SHARING, in_signature='ss', out_signature='')
def Enable(self, cid, role):
    _control(self, 'Enable %s %s' % (cid, role))
    cid = str(cid)
    _known(self, cid)
    if role not in ('public', 'private'):
        raise _error('InvalidArgument', 'The role must be public or private.')
    for other, r in list(self.roles.items()):
        if r == role:
            del self.roles[other]
    self.roles[cid] = str(role)
    if role == 'public':
        _changed(self, SHARING, {'LastShared': dbus.String(cid)})
    _sharing_changed(self)


@dbus.service.method(SHARING, in_signature='s', out_signature='')
def Disable(self, cid):
    _control(self, 'Disable %s' % cid)
    _known(self, str(cid))
    self.roles.pop(str(cid), None)
    _sharing_changed(self)


@dbus.service.method(SHARING, in_signature='', out_signature='')
def DisableAll(self):
    _control(self, 'DisableAll')
    self.roles = {}
    _sharing_changed(self)


@dbus.service.method(SHARING, in_signature='', out_signature='aa{sv}')
def GetFirewallBlockers(self):
    return dbus.Array([], signature='a{sv}')


@dbus.service.method(SERVICE, in_signature='', out_signature='s')
def CanControl(self):
    return 'no' if self.refuse else 'yes'


@dbus.service.method(SERVICE, in_signature='', out_signature='as')
def GetMessages(self):
    return dbus.Array(self.messages, signature='s')


# ---- Test hooks ----------------------------------------------------------------------------

@dbus.service.method(TEST, in_signature='b', out_signature='')
def SetRefuse(self, refuse):
    self.refuse = bool(refuse)


@dbus.service.method(TEST, in_signature='ss', out_signature='')
def FailNextStart(self, kind, text):
    """The next Start fails with the error kind (RadioBlocked, NoRadio, ...) and sentence."""
    self.fail_start = (str(kind), str(text))


@dbus.service.method(TEST, in_signature='b', out_signature='')
def HoldStateSignal(self, hold):
    """A start's reply then comes well before the signal that says the hotspot is active."""
    self.hold_state_signal = bool(hold)


@dbus.service.method(TEST, in_signature='', out_signature='')
def ReleaseStateSignal(self):
    if self.held_state_signal is not None:
        self.EmitSignal(PROPERTIES, 'PropertiesChanged', 'sa{sv}as',
                        [HOTSPOT, self.held_state_signal, []])
        self.held_state_signal = None


@dbus.service.method(TEST, in_signature='bb', out_signature='')
def Radio(self, software, hardware):
    _changed(self, HOTSPOT, {'SoftwareRadioOn': dbus.Boolean(software),
                             'HardwareRadioOn': dbus.Boolean(hardware)})


@dbus.service.method(TEST, in_signature='', out_signature='as')
def ControlCalls(self):
    return dbus.Array(self.control_calls, signature='s')


@dbus.service.method(TEST, in_signature='b', out_signature='')
def SetAvailable(self, available):
    _changed(self, HOTSPOT, {'Allowed': dbus.Boolean(available)})
    _move(self, 'idle' if available else 'unavailable', 'requested')


@dbus.service.method(TEST, in_signature='sss', out_signature='')
def Join(self, mac, ip, name):
    client = {'mac': str(mac), 'ip': str(ip), 'name': str(name), 'joined': 1700000000000000}
    self.clients.append(client)
    self.EmitSignal(HOTSPOT, 'ClientJoined', 'a{sv}', [_client(client)])
    _changed(self, HOTSPOT, {'ClientCount': dbus.UInt32(len(self.clients))})


@dbus.service.method(TEST, in_signature='sss', out_signature='')
def Update(self, mac, ip, name):
    for c in self.clients:
        if c['mac'] == str(mac):
            c['ip'] = str(ip)
            c['name'] = str(name)
            self.EmitSignal(HOTSPOT, 'ClientUpdated', 'a{sv}', [_client(c)])


@dbus.service.method(TEST, in_signature='s', out_signature='')
def Leave(self, mac):
    self.clients = [c for c in self.clients if c['mac'] != str(mac)]
    self.EmitSignal(HOTSPOT, 'ClientLeft', 'ss', [str(mac), 'left'])
    _changed(self, HOTSPOT, {'ClientCount': dbus.UInt32(len(self.clients))})


@dbus.service.method(TEST, in_signature='s', out_signature='')
def Warn(self, text):
    self.messages.append(str(text))
    self.EmitSignal(SERVICE, 'Message', 's', [str(text)])
