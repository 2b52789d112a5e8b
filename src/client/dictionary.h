// The service's dictionaries (a{sv}: properties, clients, connections, firewall findings) read
// in one place into values by key; the typed records are made from these.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <systemd/sd-bus.h>

namespace qm::client {

// An "ay" value: bytes that need not be text.
struct Bytes {
    std::string bytes;
    bool operator==(const Bytes& other) const = default;
};

struct Dictionary;
using DictionaryList = std::vector<Dictionary>;

// A value of one of the types the contract uses; values of other types are skipped on reading.
using Value = std::variant<bool, std::int32_t, std::uint32_t, std::uint64_t, std::string, Bytes,
                           std::vector<std::string>, DictionaryList>;

struct Dictionary {
    std::map<std::string, Value> values;

    // The value under `key` when it holds a T: true and *out set; absent: true, *out as it was;
    // a value of another type: false (the record does not keep the contract).
    template <typename T>
    bool Take(const std::string& key, T* out) const {
        const auto it = values.find(key);
        if (it == values.end()) {
            return true;
        }
        const T* value = std::get_if<T>(&it->second);
        if (value == nullptr) {
            return false;
        }
        *out = *value;
        return true;
    }
    bool Has(const std::string& key) const { return values.count(key) != 0; }
};

// Reads an a{sv} at the message's position; a negative errno when it is not one.
int ReadDictionary(sd_bus_message* message, Dictionary* out);
// Reads an aa{sv}.
int ReadDictionaryList(sd_bus_message* message, DictionaryList* out);
// Appends `dictionary` as an a{sv} (lists of dictionaries are not written).
int AppendDictionary(sd_bus_message* message, const Dictionary& dictionary);

}  // namespace qm::client
