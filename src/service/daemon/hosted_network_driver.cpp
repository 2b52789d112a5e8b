/*
 * Translates between the service and the hotspot model in both directions. Commands go down as
 * model calls and come back as Outcomes, while the model's events are turned into HostedEvents and
 * handed to the callback given at construction. No event arrives before Open, which starts the
 * listening and sees to the first settings and key. State is not cached here: a snapshot is put
 * together from the model and the back end when it is asked for. Keys travel in the model's form,
 * a passphrase with its NUL or raw bytes, and two free functions convert between that and the text
 * used on the bus.
 */
#include "service/daemon/hosted_network_driver.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "platform/hosted/key_rules.h"
#include "platform/linux/common/log.h"
#include "platform/random_source.h"

namespace qm::service {

namespace {

// Sixteen characters out of 32 choices give 80 random bits, five a character, and lie within the 8
// to 63 that a passphrase may have.
constexpr std::size_t kFirstKeyLength = 16;
// 32 letters and digits that cannot be mistaken for one another; a byte's low five bits pick one.
constexpr char kKeyAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";

HotspotState StateOf(hosted::ModelState state) {
    return state == hosted::ModelState::kActive ? HotspotState::kActive
           : state == hosted::ModelState::kIdle ? HotspotState::kIdle
                                                : HotspotState::kUnavailable;
}

// Fields that do not belong to the event's kind are filled in all the same: a state event, for
// example, carries `left` as kStopped. Readers must go by `kind` first.
HostedEvent EventOf(const hosted::ModelEvent& e) {
    using hosted::ModelCause;
    HostedEvent event;
    switch (e.kind) {
        case hosted::ModelEvent::Kind::kState:
            event.kind = HostedEvent::Kind::kState;
            break;
        case hosted::ModelEvent::Kind::kPeerJoined:
            event.kind = HostedEvent::Kind::kPeerJoined;
            break;
        case hosted::ModelEvent::Kind::kPeerLeft:
            event.kind = HostedEvent::Kind::kPeerLeft;
            break;
        case hosted::ModelEvent::Kind::kRadio:
            event.kind = HostedEvent::Kind::kRadio;
            break;
    }
    event.oldState = StateOf(e.oldState);
    event.newState = StateOf(e.newState);
    switch (e.cause) {
        case ModelCause::kRequested:
            event.cause = StateCause::kRequested;
            break;
        case ModelCause::kRadioStopped:
            event.cause = StateCause::kRadioOff;
            break;
        case ModelCause::kAdapterGone:
            event.cause = StateCause::kRadioGone;
            break;
        case ModelCause::kFailed:
            event.cause = StateCause::kFailed;
            break;
        case ModelCause::kSettingsChanged:
            event.cause = StateCause::kSettingsChanged;
            break;
        case ModelCause::kServiceStopped:
            event.cause = StateCause::kServiceStopped;
            break;
        // The causes that concern a single peer end up here, since `left` below takes them up.
        default:
            event.cause = StateCause::kNone;
            break;
    }
    // A peer that neither timed out, was blocked nor left by itself is taken to have lost the
    // hotspot under it.
    event.left = e.cause == ModelCause::kPeerTimedOut  ? LeaveCause::kTimedOut
                 : e.cause == ModelCause::kPeerBlocked ? LeaveCause::kBlocked
                 : e.cause == ModelCause::kPeerLeft    ? LeaveCause::kLeft
                                                       : LeaveCause::kStopped;
    event.mac = e.mac;
    event.softwareOn = e.softwareOn;
    event.hardwareOn = e.hardwareOn;
    return event;
}

// Several model errors can share one bus kind: kNotAllowed and kRadioBusy both become kBusy, and
// the sentence sent along tells them apart. An error not listed becomes kFailed.
bus::ErrorKind KindOf(hosted::ModelError error) {
    switch (error) {
        case hosted::ModelError::kInvalidArgument:
            return bus::ErrorKind::kInvalidArgument;
        case hosted::ModelError::kNotAllowed:
        case hosted::ModelError::kRadioBusy:
            return bus::ErrorKind::kBusy;
        case hosted::ModelError::kNoAdapter:
            return bus::ErrorKind::kNoRadio;
        case hosted::ModelError::kRadioBlocked:
            return bus::ErrorKind::kRadioBlocked;
        case hosted::ModelError::kRadioRefused:
            return bus::ErrorKind::kRegulatoryRefused;
        case hosted::ModelError::kNotFound:
            return bus::ErrorKind::kNotFound;
        default:
            return bus::ErrorKind::kFailed;
    }
}

// The model's answer; the back end's own words (why hostapd would not start, say) where it
// gave some, in place of the model's general sentence.
Outcome OutcomeOf(const hosted::ModelResult& result, const lnx::FailureWords* words = nullptr) {
    if (result.Ok()) {
        return Outcome::Done();
    }
    // For these three errors the model's sentence stands, whatever the back end said meanwhile.
    const bool own = words != nullptr && !words->Text().empty() &&
                     result.error != hosted::ModelError::kNotAllowed &&
                     result.error != hosted::ModelError::kInvalidArgument &&
                     result.error != hosted::ModelError::kNotFound;
    return Outcome::Fail(KindOf(result.error), own ? words->Text() : result.text);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// The length decides what is tried first: 64 characters are read as hex digits, and everything
// else goes to the passphrase check. `bytes` and `isPassphrase` are written on success alone, and
// `why` on failure alone.
bool KeyFromText(std::string_view text, SecretBytes* bytes, bool* isPassphrase, std::string* why) {
    if (text.size() == 2 * hosted::kRawKeyLength) {
        std::vector<std::uint8_t> raw(hosted::kRawKeyLength);
        bool hex = true;
        for (std::size_t i = 0; i < raw.size() && hex; ++i) {
            const int high = HexValue(text[2 * i]);
            const int low = HexValue(text[2 * i + 1]);
            // The first bad digit ends the loop. The pair "3f" gives 3 * 16 + 15 = 63.
            hex = high >= 0 && low >= 0;
            raw[i] = static_cast<std::uint8_t>(hex ? high * 16 + low : 0);
        }
        if (hex) {
            *bytes = SecretBytes(std::move(raw));
            *isPassphrase = false;
            return true;
        }
        // 64 characters that are not all hex digits: too long for a passphrase.
    }
    std::vector<std::uint8_t> phrase(text.begin(), text.end());
    // The NUL is part of the stored form and is counted in the length given to IsValidKey, so a
    // passphrase of 8 characters is passed as 9 bytes.
    phrase.push_back(0);
    const bool valid =
        hosted::IsValidKey(phrase.data(), static_cast<std::uint32_t>(phrase.size()), true);
    // Has to follow the check, because the move empties `phrase`. It comes before the verdict is
    // acted on, so a refused phrase is handed to SecretBytes too.
    SecretBytes secret(std::move(phrase));
    if (!valid) {
        *why = kKeyRule;
        return false;
    }
    *bytes = std::move(secret);
    *isPassphrase = true;
    return true;
}

std::string KeyText(const SecretBytes& bytes, bool isPassphrase) {
    if (isPassphrase) {
        std::size_t length = bytes.Size();
        // Removes the NULs at the end, however many there are, so the 9 stored bytes of an
        // 8-character passphrase give 8 characters back.
        while (length > 0 && bytes.Data()[length - 1] == 0) {
            --length;
        }
        return std::string(reinterpret_cast<const char*>(bytes.Data()), length);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.Size(); ++i) {
        // The high four bits come first: 0x3F becomes "3f", which KeyFromText reads back as the
        // same byte.
        text += kDigits[bytes.Data()[i] >> 4];
        text += kDigits[bytes.Data()[i] & 0xF];
    }
    return text;
}

// `model_` refers to an object obtained from the back end, so the back end must outlive this
// driver.
HostedNetworkDriver::HostedNetworkDriver(ServiceBackEnd& backEnd,
                                         std::function<void(HostedEvent)> events)
    : backEnd_(backEnd), model_(backEnd.Model()), events_(std::move(events)) {}

HostedNetworkDriver::~HostedNetworkDriver() {
    // The listener set in Open captures `this`, so it has to go before the object does.
    model_.Listen(nullptr);
}

Outcome HostedNetworkDriver::Open() {
    // Listening starts before the first settings are made, so events they cause are passed on as
    // well.
    model_.Listen([this](const hosted::ModelEvent& e) { events_(EventOf(e)); });
    // A first name and client limit, and a key, when none are stored.
    if (const Outcome o = OutcomeOf(model_.MakeFirstSettings()); !o.ok) {
        return o;
    }
    const hosted::ModelKey stored = model_.Key();
    if (stored.bytes.empty() || !stored.persistent) {
        hosted::ModelKey fresh;
        fresh.bytes.resize(kFirstKeyLength + 1);  // with its NUL
        SystemRandomSource source;
        // Fills the first 16 bytes; the 17th is kept for the NUL.
        if (!source.Fill(fresh.bytes.data(), kFirstKeyLength)) {
            return Outcome::Fail(bus::ErrorKind::kFailed,
                                 "No random key can be made: the system's random source failed.");
        }
        for (std::size_t i = 0; i < kFirstKeyLength; ++i) {
            // 256 is a multiple of the alphabet's 32 characters, so the mask favours none of them:
            // 71 & 31 = 7 picks 'h'. An alphabet of another length would need another way of
            // choosing.
            fresh.bytes[i] = static_cast<std::uint8_t>(kKeyAlphabet[fresh.bytes[i] & 31u]);
        }
        fresh.bytes[kFirstKeyLength] = 0;
        fresh.isPassphrase = true;
        // The result waits in `set` so that the key bytes are wiped whether or not the model took
        // them.
        const Outcome set = OutcomeOf(model_.SetKey(fresh));
        ::explicit_bzero(fresh.bytes.data(), fresh.bytes.size());
        if (!set.ok) {
            return set;
        }
    }
    return Outcome::Done();
}

HostedSnapshot HostedNetworkDriver::Snapshot() {
    const hosted::ModelStatus m = model_.Status();
    HostedSnapshot s;
    s.state = StateOf(m.state);
    s.name = m.name;
    s.maxClients = m.maxPeers;
    s.maxClientsLimit = m.maxPeersLimit;
    s.allowed = m.allowed;
    s.interfaceName = backEnd_.HotspotInterface();
    // In other states these fields keep their defaults, so comparing two idle snapshots finds no
    // leftover radio values. The blocked list is filled in whatever the state.
    if (s.state == HotspotState::kActive) {
        s.bssid = m.bssid;
        // From kHz to MHz: 2412000 becomes 2412.
        s.frequencyMhz = m.frequencyKhz / 1000;
        s.air = backEnd_.AirInUse();
        s.peers = m.peers;
    }
    s.blocked = m.blocked;
    return s;
}

Outcome HostedNetworkDriver::Configure(std::optional<std::string> name,
                                       std::optional<std::uint32_t> maxClients,
                                       std::optional<bool> allowed) {
    // Must exist before the model is called: it gathers what the back end says during the call,
    // and OutcomeOf reads it afterwards.
    const lnx::FailureWords words;
    return OutcomeOf(model_.Configure(std::move(name), maxClients, allowed), &words);
}

Outcome HostedNetworkDriver::SetKey(const SecretBytes& bytes, bool isPassphrase, bool persistent) {
    hosted::ModelKey key;
    // The model's key type holds a plain vector, so this copy is wiped below, after the model has
    // been given it and on failure too.
    key.bytes.assign(bytes.Data(), bytes.Data() + bytes.Size());
    key.isPassphrase = isPassphrase;
    key.persistent = persistent;
    const Outcome set = OutcomeOf(model_.SetKey(key));
    ::explicit_bzero(key.bytes.data(), key.bytes.size());
    return set;
}

Outcome HostedNetworkDriver::GetKey(StoredKey* key) {
    hosted::ModelKey stored = model_.Key();
    key->bytes = SecretBytes(stored.bytes.data(), stored.bytes.size());
    key->isPassphrase = stored.isPassphrase;
    key->persistent = stored.persistent;
    ::explicit_bzero(stored.bytes.data(), stored.bytes.size());
    return Outcome::Done();
}

Outcome HostedNetworkDriver::Hold(const std::string& client) {
    const lnx::FailureWords words;
    return OutcomeOf(model_.Hold(client), &words);
}

Outcome HostedNetworkDriver::Release(const std::string& client) {
    return OutcomeOf(model_.Release(client));
}

unsigned HostedNetworkDriver::HoldsOf(const std::string& client) const {
    return model_.Holds(client);
}

Outcome HostedNetworkDriver::StartToStay() {
    const lnx::FailureWords words;
    return OutcomeOf(model_.StartToStay(), &words);
}

Outcome HostedNetworkDriver::Stop() {
    // No FailureWords here, nor in Release, so a failure carries the model's own sentence.
    return OutcomeOf(model_.StopAll());
}

void HostedNetworkDriver::ClientGone(const std::string& client) {
    model_.Drop(client);
}

Outcome HostedNetworkDriver::FlushNeighbours() {
    std::string output;
    // Both tests must pass: the command has to run, and its output has to begin with "Ok.". A
    // command that ran but printed something else counts as a failure.
    return backEnd_.Commands().RunCommand(u"netsh interface ip delete arpcache", &output) &&
                   output.rfind("Ok.", 0) == 0
               ? Outcome::Done()
               : Outcome::Fail(bus::ErrorKind::kFailed,
                               "The hotspot's neighbours cannot be forgotten.");
}

Outcome HostedNetworkDriver::Block(const MacAddress& mac) {
    const lnx::FailureWords words;
    return OutcomeOf(model_.Block(mac), &words);
}

Outcome HostedNetworkDriver::Unblock(const MacAddress& mac) {
    const lnx::FailureWords words;
    return OutcomeOf(model_.Unblock(mac), &words);
}

}  // namespace qm::service
