"""A python3-dbusmock template that stands in for the Quillmoor service in the clients' tests.

It keeps a small hosted network (state, settings, key, peers counted per caller) and a fixed
set of connections, answers as the introspection XML describes, and has test hooks on the
interface org.quillmoor.Test: make callers refused, make the network (un)available, let peers
join and leave, emit a warning. Start it with
    python3 -m dbusmock --system --template tests/remote/quillmoor_stand_in.py
"""

import dbus
import dbus.service

from dbusmock import MOCK_IFACE  # noqa: F401  (the mock interface the tests also use)

BUS_NAME = 'org.quillmoor.Quillmoor1'
MAIN_OBJ = '/org/quillmoor/Quillmoor1'
MAIN_IFACE = 'org.quillmoor.HostedNetwork1'
SYSTEM_BUS = True

SHARING = 'org.quillmoor.Sharing1'
SERVICE = 'org.quillmoor.Service1'
TEST = 'org.quillmoor.Test'
ERR = 'org.quillmoor.Quillmoor1.Error.'
HOTSPOT_ID = '{0E5DA4B8-7C35-5E0A-9F3B-6A2D1C4E8F01}'


def _error(name, text):
    return dbus.exceptions.DBusException(text, name=ERR + name)


def load(mock, parameters):
    mock.hn_users = {}
    mock.hn_forced = False
    mock.hn_key = (b'', False, False)
    mock.hn_peers = []  # (mac bytes, ip, name, joined)
    mock.refuse = False
    mock.held_state_signal = None  # a start's StateChanged kept back until ReleaseStateSignal
    mock.hold_state_signal = False
    mock.messages = []
    mock.roles = {}
    mock.control_calls = []
    mock.connections = [
        ('{7D3E8F1A-0B2C-5D4E-8F6A-1B2C3D4E5F60}', 'eth0', 'ethernet', 2, 3, 1),
        ('{8A1B2C3D-4E5F-5061-8273-94A5B6C7D8E9}', 'wlan1', 'wifi', 2, 3, 1),
        (HOTSPOT_ID, 'wlan0', 'wifi', 2, 3, 1),
    ]
    mock.AddProperties(MAIN_IFACE, {
        'State': dbus.String(parameters.get('state', 'idle')),
        'Name': dbus.ByteArray(parameters.get('name', 'Quillmoor Test').encode()),
        'MaxPeers': dbus.UInt32(8),
        'Interface': dbus.String('wlan0'),
        'ModeAllowed': dbus.Boolean(True),
    })
    mock.AddProperties(SHARING, {'Installed': dbus.Boolean(True)})
    mock.AddProperties(SERVICE, {'Version': dbus.String('1.0-test')})


def _prop(self, name):
    return self.props[MAIN_IFACE][name]


def _set(self, name, value):
    self.props[MAIN_IFACE][name] = value
    self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',
                    [MAIN_IFACE, {name: value}, []])


def _move(self, new, reason):
    old = str(_prop(self, 'State'))
    if old == new:
        return
    if old == 'active':
        self.hn_users = {}
        self.hn_forced = False
        self.hn_peers = []
    _set(self, 'State', dbus.String(new))
    if self.hold_state_signal and new == 'active':
        self.held_state_signal = [old, new, dbus.Int32(reason)]
        return
    self.EmitSignal(MAIN_IFACE, 'StateChanged', 'ssi', [old, new, dbus.Int32(reason)])


def _control(self, what):
    self.control_calls.append(what)
    if self.refuse:
        raise _error('NotAuthorized', 'org.quillmoor.control is needed for ' + what)


def _start(self):
    state = str(_prop(self, 'State'))
    if state == 'unavailable':
        raise _error('InvalidState', 'the hosted network is unavailable')
    if len(_prop(self, 'Name')) == 0:
        raise _error('BadConfiguration', 'no network name is stored')
    _move(self, 'active', 0)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='ssayiuaay')
def GetStatus(self):
    state = str(_prop(self, 'State'))
    active = state == 'active'
    device = '' if state == 'unavailable' else HOTSPOT_ID
    peers = [dbus.ByteArray(p[0]) for p in self.hn_peers] if active else []
    return (state, device, dbus.ByteArray(b'\x02\x11\x22\x33\x44\x55'), 7 if active else 0,
            2437000 if active else 0, dbus.Array(peers, signature='ay'))


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='aa{sv}')
def GetPeers(self):
    return dbus.Array([{'mac': ':'.join('%02x' % b for b in p[0]), 'ip': p[1], 'name': p[2],
                        'joined': dbus.UInt64(p[3])} for p in self.hn_peers], signature='a{sv}')


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='ii')
def GetSecurity(self):
    return (7, 4)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def InitSettings(self):
    _control(self, 'InitSettings')
    if len(_prop(self, 'Name')) == 0:
        _set(self, 'Name', dbus.ByteArray(b'QUILLMOOR_1234'))
        _set(self, 'MaxPeers', dbus.UInt32(100))


@dbus.service.method(MAIN_IFACE, in_signature='ayu', out_signature='')
def SetSettings(self, name, max_peers):
    _control(self, 'SetSettings')
    if not 1 <= len(name) <= 32 or not 1 <= max_peers <= 2007:
        raise _error('InvalidParameter', 'name 1 to 32 bytes, limit 1 to 2007')
    _set(self, 'Name', dbus.ByteArray(bytes(name)))
    _set(self, 'MaxPeers', dbus.UInt32(max_peers))
    if str(_prop(self, 'State')) == 'active':
        _move(self, 'idle', 26)


@dbus.service.method(MAIN_IFACE, in_signature='b', out_signature='')
def SetModeAllowed(self, allowed):
    _control(self, 'SetModeAllowed')
    _set(self, 'ModeAllowed', dbus.Boolean(allowed))


@dbus.service.method(MAIN_IFACE, in_signature='aybb', out_signature='')
def SetKey(self, key, is_passphrase, persistent):
    _control(self, 'SetKey')
    key = bytes(key)
    if key and is_passphrase and not (9 <= len(key) <= 64 and key[-1] == 0):
        raise _error('InvalidParameter', 'a passphrase is 8 to 63 characters and a NUL')
    self.hn_key = (key, bool(is_passphrase), bool(persistent))


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='aybb')
def GetKey(self):
    _control(self, 'GetKey')
    key, passphrase, persistent = self.hn_key
    return (dbus.ByteArray(key), passphrase, persistent)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='', sender_keyword='sender')
def Start(self, sender=None):
    _control(self, 'Start')
    _start(self)
    self.hn_users[sender] = self.hn_users.get(sender, 0) + 1


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='', sender_keyword='sender')
def Stop(self, sender=None):
    _control(self, 'Stop')
    if self.hn_users.get(sender, 0) == 0:
        raise _error('InvalidState', 'this caller did not start the network')
    self.hn_users[sender] -= 1
    if sum(self.hn_users.values()) == 0 and not self.hn_forced:
        _move(self, 'idle', 17)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def ForceStart(self):
    _control(self, 'ForceStart')
    _start(self)
    self.hn_forced = True


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def ForceStop(self):
    _control(self, 'ForceStop')
    if str(_prop(self, 'State')) == 'active':
        _move(self, 'idle', 17)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def FlushNeighbours(self):
    _control(self, 'FlushNeighbours')


@dbus.service.method(SHARING, in_signature='', out_signature='a(sssiius)')
def GetConnections(self):
    out = []
    for (cid, name, device, status, media, character) in self.connections:
        if cid == HOTSPOT_ID and str(_prop(self, 'State')) != 'active':
            continue  # the hotspot's adapter shows only while it runs
        out.append((cid, name, device, status, media, dbus.UInt32(character),
                    self.roles.get(cid, 'none')))
    return dbus.Array(out, signature='(sssiius)')


def _known(self, cid):
    if cid not in [c[0] for c in self.connections]:
        raise _error('UnknownConnection', 'no connection ' + cid)


@dbus.service.method(SHARING, in_signature='s', out_signature='s')
def GetRole(self, cid):
    _known(self, cid)
    return self.roles.get(cid, 'none')


@dbus.service.method(SHARING, in_signature='ss', out_signature='')
def Enable(self, cid, role):
    _control(self, 'Enable ' + role)
    _known(self, cid)
    if role not in ('public', 'private'):
        raise _error('InvalidParameter', 'role public or private')
    for other, r in list(self.roles.items()):
        if r == role:
            del self.roles[other]
    self.roles[cid] = role
    self.EmitSignal(SHARING, 'ConnectionsChanged', '', [])


@dbus.service.method(SHARING, in_signature='s', out_signature='')
def Disable(self, cid):
    _control(self, 'Disable')
    _known(self, cid)
    self.roles.pop(cid, None)
    self.EmitSignal(SHARING, 'ConnectionsChanged', '', [])


@dbus.service.method(SHARING, in_signature='', out_signature='')
def DisableAll(self):
    _control(self, 'DisableAll')
    self.roles = {}
    self.EmitSignal(SHARING, 'ConnectionsChanged', '', [])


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


@dbus.service.method(TEST, in_signature='b', out_signature='')
def HoldStateSignal(self, hold):
    """A start's reply then comes well before the signal that says the network is active."""
    self.hold_state_signal = bool(hold)


@dbus.service.method(TEST, in_signature='ii', out_signature='')
def Radio(self, software, hardware):
    self.EmitSignal(MAIN_IFACE, 'RadioStateChanged', 'ii',
                    [dbus.Int32(software), dbus.Int32(hardware)])


@dbus.service.method(TEST, in_signature='', out_signature='')
def ReleaseStateSignal(self):
    if self.held_state_signal is not None:
        self.EmitSignal(MAIN_IFACE, 'StateChanged', 'ssi', self.held_state_signal)
        self.held_state_signal = None


@dbus.service.method(TEST, in_signature='', out_signature='as')
def ControlCalls(self):
    return dbus.Array(self.control_calls, signature='s')


@dbus.service.method(TEST, in_signature='b', out_signature='')
def SetAvailable(self, available):
    _move(self, 'idle' if available else 'unavailable', 11 if available else 12)


@dbus.service.method(TEST, in_signature='ayss', out_signature='')
def Join(self, mac, ip, name):
    mac = bytes(mac)
    self.hn_peers.append((mac, str(ip), str(name), 1700000000000000))
    self.EmitSignal(MAIN_IFACE, 'PeerJoined', 'ayi', [dbus.ByteArray(mac), dbus.Int32(20)])


@dbus.service.method(TEST, in_signature='ay', out_signature='')
def Leave(self, mac):
    mac = bytes(mac)
    self.hn_peers = [p for p in self.hn_peers if p[0] != mac]
    self.EmitSignal(MAIN_IFACE, 'PeerLeft', 'ayi', [dbus.ByteArray(mac), dbus.Int32(21)])


@dbus.service.method(TEST, in_signature='s', out_signature='')
def Warn(self, text):
    self.messages.append(str(text))
    self.EmitSignal(SERVICE, 'Message', 's', [str(text)])
