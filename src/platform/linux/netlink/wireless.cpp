/*
 * Asks nl80211 what the wireless radios can do, which interfaces sit on them and which country is
 * set. Two dumps, of radios and then of interfaces, run over one generic netlink socket; their
 * callbacks fill a DumpState, and the public calls join its maps through the wiphy index. The
 * country comes from a separate request with its own callback. The callbacks run inside the
 * receive call, so the state they write to can live on the caller's stack.
 */
#include "platform/linux/netlink/wireless.h"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/errno.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

namespace qm::lnx {
namespace {

struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct MsgDeleter {
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};

// OnWiphy fills the radio sets and OnInterface the name map. Neither looks at the other's part,
// and they are joined only after both dumps are complete.
struct DumpState {
    std::set<std::uint32_t> apRadios;                   // wiphy indices with AP mode
    std::map<std::string, std::uint32_t> interfaces;    // interface name -> wiphy index
    std::map<std::uint32_t, RadioAbilities> abilities;  // wiphy index -> what it can do
};

// BIP with AES-CMAC-128, the group management cipher that protected management frames use.
constexpr std::uint32_t kCipherBipCmac128 = 0x000FAC06;

// HE for access points: an interface-type entry that lists AP and carries HE PHY capabilities.
void ReadHe(nlattr* iftypeData, BandAbilities* band) {
    nlattr* entry = nullptr;
    int rem = 0;
    nla_for_each_nested(entry, iftypeData, rem) {
        nlattr* e[NL80211_BAND_IFTYPE_ATTR_MAX + 1] = {};
        // The PHY capabilities must hold at least one byte, because the first one is read below.
        // An entry missing either part says nothing about HE in AP mode and is skipped.
        if (nla_parse_nested(e, NL80211_BAND_IFTYPE_ATTR_MAX, entry, nullptr) < 0 ||
            e[NL80211_BAND_IFTYPE_ATTR_IFTYPES] == nullptr ||
            e[NL80211_BAND_IFTYPE_ATTR_HE_CAP_PHY] == nullptr ||
            nla_len(e[NL80211_BAND_IFTYPE_ATTR_HE_CAP_PHY]) < 1) {
            continue;
        }
        nlattr* type = nullptr;
        int typeRem = 0;
        nla_for_each_nested(type, e[NL80211_BAND_IFTYPE_ATTR_IFTYPES], typeRem) {
            // In these lists the attribute's type is itself the interface mode; no payload is
            // read.
            if (nla_type(type) == NL80211_IFTYPE_AP) {
                band->he = true;
                // Only byte 0 of the PHY capabilities is kept. If several entries list AP, the
                // last one decides.
                band->hePhyWidthSet = *static_cast<const std::uint8_t*>(
                    nla_data(e[NL80211_BAND_IFTYPE_ATTR_HE_CAP_PHY]));
            }
        }
    }
}

// Adds to what earlier messages left in `radio`: channels are appended, and capabilities are set
// when present but never cleared, since a later part of the dump may come without them.
void ReadBands(nlattr* bands, RadioAbilities* radio) {
    nlattr* band = nullptr;
    int bandRem = 0;
    nla_for_each_nested(band, bands, bandRem) {
        nlattr* bandAttrs[NL80211_BAND_ATTR_MAX + 1] = {};
        if (nla_parse_nested(bandAttrs, NL80211_BAND_ATTR_MAX, band, nullptr) < 0) {
            continue;
        }
        // The band's capabilities come once, with its first channels.
        BandAbilities* abilities = nla_type(band) == NL80211_BAND_2GHZ   ? &radio->band24
                                   : nla_type(band) == NL80211_BAND_5GHZ ? &radio->band5
                                                                         : nullptr;
        // A band other than 2.4 and 5 GHz has nowhere to put its capabilities, yet its channels
        // are still collected below.
        if (abilities != nullptr) {
            if (nlattr* ht = bandAttrs[NL80211_BAND_ATTR_HT_CAPA]; ht != nullptr) {
                abilities->ht = true;
                abilities->htCapabilities = nla_get_u16(ht);
            }
            if (nlattr* vht = bandAttrs[NL80211_BAND_ATTR_VHT_CAPA]; vht != nullptr) {
                abilities->vht = true;
                abilities->vhtCapabilities = nla_get_u32(vht);
            }
            if (nlattr* data = bandAttrs[NL80211_BAND_ATTR_IFTYPE_DATA]; data != nullptr) {
                ReadHe(data, abilities);
            }
        }
        // A message may describe a band's capabilities without listing any frequencies.
        if (bandAttrs[NL80211_BAND_ATTR_FREQS] == nullptr) {
            continue;
        }
        nlattr* freq = nullptr;
        int freqRem = 0;
        nla_for_each_nested(freq, bandAttrs[NL80211_BAND_ATTR_FREQS], freqRem) {
            nlattr* f[NL80211_FREQUENCY_ATTR_MAX + 1] = {};
            if (nla_parse_nested(f, NL80211_FREQUENCY_ATTR_MAX, freq, nullptr) < 0 ||
                f[NL80211_FREQUENCY_ATTR_FREQ] == nullptr) {
                continue;
            }
            RadioChannel c;
            c.frequencyMhz = static_cast<int>(nla_get_u32(f[NL80211_FREQUENCY_ATTR_FREQ]));
            // These are flag attributes: being present means true, and there is no value to read.
            c.disabled = f[NL80211_FREQUENCY_ATTR_DISABLED] != nullptr;
            c.noIr = f[NL80211_FREQUENCY_ATTR_NO_IR] != nullptr;
            c.radar = f[NL80211_FREQUENCY_ATTR_RADAR] != nullptr;
            c.noHt40Minus = f[NL80211_FREQUENCY_ATTR_NO_HT40_MINUS] != nullptr;
            c.noHt40Plus = f[NL80211_FREQUENCY_ATTR_NO_HT40_PLUS] != nullptr;
            c.no80Mhz = f[NL80211_FREQUENCY_ATTR_NO_80MHZ] != nullptr;
            c.noHe = f[NL80211_FREQUENCY_ATTR_NO_HE] != nullptr;
            radio->channels.push_back(c);
        }
    }
}

// A split dump spreads one radio over several messages; each adds what it carries.
void ReadAbilities(nlattr** attrs, RadioAbilities* radio) {
    // SAE support can be announced in two ways, by this feature flag or by the extended feature
    // for offloaded SAE in AP mode below. Either one is enough, and a later message without them
    // does not take it back.
    if (attrs[NL80211_ATTR_FEATURE_FLAGS] != nullptr &&
        (nla_get_u32(attrs[NL80211_ATTR_FEATURE_FLAGS]) & NL80211_FEATURE_SAE) != 0) {
        radio->sae = true;
    }
    if (nlattr* ext = attrs[NL80211_ATTR_EXT_FEATURES]; ext != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(nla_data(ext));
        const int bit = NL80211_EXT_FEATURE_SAE_OFFLOAD_AP;
        // The extended features are a bit array whose length depends on the kernel, so the byte
        // must exist before it is tested. Bit 21, for instance, would be byte 2 with mask 1 << 5 =
        // 0x20.
        if (nla_len(ext) > bit / 8 && (bytes[bit / 8] & (1u << (bit % 8))) != 0) {
            radio->sae = true;
        }
    }
    if (nlattr* ciphers = attrs[NL80211_ATTR_CIPHER_SUITES]; ciphers != nullptr) {
        // The attribute is a packed array of 32-bit suite numbers; the division ignores an
        // incomplete one at the end.
        const int count = nla_len(ciphers) / static_cast<int>(sizeof(std::uint32_t));
        const auto* suites = static_cast<const std::uint32_t*>(nla_data(ciphers));
        for (int i = 0; i < count; ++i) {
            if (suites[i] == kCipherBipCmac128) {
                radio->managementFrameProtection = true;
            }
        }
    }
    if (attrs[NL80211_ATTR_WIPHY_BANDS] != nullptr) {
        ReadBands(attrs[NL80211_ATTR_WIPHY_BANDS], radio);
    }
}

// Runs for every message of the split radio dump, so several times for one radio.
int OnWiphy(nl_msg* msg, void* arg) {
    auto* state = static_cast<DumpState*>(arg);
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attrs[NL80211_ATTR_MAX + 1] = {};
    if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                  nullptr) < 0 ||
        attrs[NL80211_ATTR_WIPHY] == nullptr) {
        // NL_SKIP drops only this message; libnl goes on with the rest of the dump.
        return NL_SKIP;
    }
    // The first message for a radio creates its entry and later ones add to the same entry.
    ReadAbilities(attrs, &state->abilities[nla_get_u32(attrs[NL80211_ATTR_WIPHY])]);
    // In a split dump a part need not carry the supported modes; the part that does marks the
    // radio as AP capable.
    if (attrs[NL80211_ATTR_SUPPORTED_IFTYPES] == nullptr) {
        return NL_SKIP;
    }
    nlattr* mode = nullptr;
    int rem = 0;
    nla_for_each_nested(mode, attrs[NL80211_ATTR_SUPPORTED_IFTYPES], rem) {
        if (nla_type(mode) == NL80211_IFTYPE_AP) {
            state->apRadios.insert(nla_get_u32(attrs[NL80211_ATTR_WIPHY]));
        }
    }
    return NL_SKIP;
}

int OnInterface(nl_msg* msg, void* arg) {
    auto* state = static_cast<DumpState*>(arg);
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attrs[NL80211_ATTR_MAX + 1] = {};
    // Some wireless devices, such as P2P devices, have no network interface and therefore no name;
    // they are left out of the map.
    if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                  nullptr) < 0 ||
        attrs[NL80211_ATTR_IFNAME] == nullptr || attrs[NL80211_ATTR_WIPHY] == nullptr) {
        return NL_SKIP;
    }
    state->interfaces[nla_get_string(attrs[NL80211_ATTR_IFNAME])] =
        nla_get_u32(attrs[NL80211_ATTR_WIPHY]);
    return NL_SKIP;
}

// Sends one dump request and runs `handler` on every reply message.
int Dump(nl_sock* sock, int family, std::uint8_t command, bool split, nl_recvmsg_msg_cb_t handler,
         DumpState* state) {
    std::unique_ptr<nl_msg, MsgDeleter> msg(nlmsg_alloc());
    if (!msg) {
        return ENOMEM;
    }
    if (genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, command, 0) ==
        nullptr) {
        return ENOMEM;
    }
    // Asks the kernel to spread each radio over several messages. Without the flag it sends one
    // message of limited size and leaves out newer details.
    if (split && nla_put_flag(msg.get(), NL80211_ATTR_SPLIT_WIPHY_DUMP) < 0) {
        return ENOMEM;
    }
    // Installed before sending, so that the replies find it. On a socket used twice it replaces
    // the callback of the dump before.
    if (nl_socket_modify_cb(sock, NL_CB_VALID, NL_CB_CUSTOM, handler, state) < 0) {
        return ENOMEM;
    }
    if (nl_send_auto(sock, msg.get()) < 0) {
        return EIO;
    }
    // Returns once the dump has ended, with `handler` already run on its messages, so `state` need
    // not outlive this call. Whatever libnl reports becomes EIO.
    return nl_recvmsgs_default(sock) < 0 ? EIO : 0;
}

// Every radio and interface nl80211 knows. ENOENT without a wireless stack.
int DumpAll(DumpState* state) {
    std::unique_ptr<nl_sock, SocketDeleter> sock(nl_socket_alloc());
    if (!sock) {
        return ENOMEM;
    }
    if (genl_connect(sock.get()) < 0) {
        return EIO;
    }
    const int family = genl_ctrl_resolve(sock.get(), "nl80211");
    // Any failure to resolve the family is taken to mean that nl80211 is not there. The callers
    // turn this ENOENT into their own answer.
    if (family < 0) {
        return ENOENT;
    }
    // A failure in either dump can leave `state` half filled, so callers use it only after 0.
    int rc = Dump(sock.get(), family, NL80211_CMD_GET_WIPHY, true, OnWiphy, state);
    if (rc == 0) {
        rc = Dump(sock.get(), family, NL80211_CMD_GET_INTERFACE, false, OnInterface, state);
    }
    return rc;
}

// `arg` is the result string here, not a DumpState. The global domain wins whatever the order: a
// radio's "DE" followed by a global "US" ends as "US", and so does the reverse. With radio domains
// alone, the first one stays.
int OnRegulatory(nl_msg* msg, void* arg) {
    auto* alpha2 = static_cast<std::string*>(arg);
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attrs[NL80211_ATTR_MAX + 1] = {};
    if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                  nullptr) < 0 ||
        attrs[NL80211_ATTR_REG_ALPHA2] == nullptr) {
        return NL_SKIP;
    }
    // The global domain comes without a wiphy; a self-managed radio's own one with it.
    if (attrs[NL80211_ATTR_WIPHY] == nullptr || alpha2->empty()) {
        *alpha2 = std::string(nla_get_string(attrs[NL80211_ATTR_REG_ALPHA2])).substr(0, 2);
    }
    return NL_SKIP;
}

}  // namespace

// Interfaces on the same radio are all listed, because AP support is recorded per wiphy. The list
// is empty after an error.
int ListApCapableInterfaces(std::vector<std::string>* names) {
    names->clear();
    DumpState state;
    if (const int rc = DumpAll(&state); rc != 0) {
        return rc == ENOENT ? 0 : rc;  // no wireless stack: no radio can be an access point
    }
    for (const auto& [name, wiphy] : state.interfaces) {
        if (state.apRadios.count(wiphy) != 0) {
            names->push_back(name);
        }
    }
    std::sort(names->begin(), names->end());
    return 0;
}

int ReadRadioAbilities(const std::string& interfaceName, RadioAbilities* abilities) {
    DumpState state;
    if (const int rc = DumpAll(&state); rc != 0) {
        // For a named interface a missing wireless stack is the same as a missing device, so both
        // give ENODEV.
        return rc == ENOENT ? ENODEV : rc;
    }
    const auto it = state.interfaces.find(interfaceName);
    if (it == state.interfaces.end()) {
        return ENODEV;
    }
    *abilities = state.abilities[it->second];
    return 0;
}

// Returns 0 with an empty string when no reply carried a country, so callers have to check the
// string as well as the result.
int ReadSystemCountry(std::string* alpha2) {
    alpha2->clear();
    std::unique_ptr<nl_sock, SocketDeleter> sock(nl_socket_alloc());
    if (!sock) {
        return ENOMEM;
    }
    if (genl_connect(sock.get()) < 0) {
        return EIO;
    }
    const int family = genl_ctrl_resolve(sock.get(), "nl80211");
    if (family < 0) {
        return 0;  // no wireless stack: no domain to report
    }
    std::unique_ptr<nl_msg, MsgDeleter> msg(nlmsg_alloc());
    // The flags are 0 instead of NLM_F_DUMP, which makes this a plain request and the reason Dump
    // is not used for it.
    if (!msg || genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, 0, NL80211_CMD_GET_REG,
                            0) == nullptr) {
        return ENOMEM;
    }
    if (nl_socket_modify_cb(sock.get(), NL_CB_VALID, NL_CB_CUSTOM, OnRegulatory, alpha2) < 0) {
        return ENOMEM;
    }
    if (nl_send_auto(sock.get(), msg.get()) < 0) {
        return EIO;
    }
    return nl_recvmsgs_default(sock.get()) < 0 ? EIO : 0;
}

}  // namespace qm::lnx
