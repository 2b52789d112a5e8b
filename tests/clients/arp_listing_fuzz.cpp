// libFuzzer target: the arp listing matcher held against a plain reading of its rule (a line
// reader with the space as delimiter cuts the tokens; the first token equal to the key wins; the
// address is the nearest non-empty token before it). Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "clients/arp_listing.h"
#include "clients/inet_address.h"
#include "clients/mac_address.h"

namespace {

std::vector<std::string> ReferenceTokens(const std::string& listing) {
    std::vector<std::string> tokens;
    std::istringstream stream(listing);
    std::string token;
    while (std::getline(stream, token, ' ')) {
        tokens.push_back(token);
    }
    return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) {
        return 0;
    }
    // The first byte picks the key: a fixed one, or one made from the next six bytes.
    const std::u16string key =
        (data[0] & 1) != 0 ? std::u16string(u"0a-bb-0d-ee-0f-f1") : MacKey(FormatMacText(data + 1));
    const std::string listing(reinterpret_cast<const char*>(data + 7), size - 7);

    const std::vector<std::string> expectedTokens = ReferenceTokens(listing);
    SpaceTokenizer tokenizer(listing);
    std::string_view token;
    std::size_t count = 0;
    while (tokenizer.Next(&token)) {
        if (count >= expectedTokens.size() || token != expectedTokens[count]) {
            std::abort();
        }
        ++count;
    }
    if (count != expectedTokens.size()) {
        std::abort();
    }

    bool found = false;
    std::string address;
    for (const std::string& t : expectedTokens) {
        if (WidenBytes(t) == key) {
            found = true;
            break;
        }
        if (!t.empty()) {
            address = t;
        }
    }
    if (!found) {
        address.clear();
    }
    const ArpMatch match = FindAddressOf(listing, key);
    if (match.found != found || match.address != address) {
        std::abort();
    }
    if (match.found) {
        const Ipv4Address parsed = InetAddr(match.address);
        (void)parsed;
    }
    return 0;
}
