/*
 * Converts between Dictionary and the D-Bus type a{sv}, an array of string keys with variant
 * values, through sd-bus. ReadDictionary walks the entries and hands each variant to ReadContents,
 * which chooses a reader by signature; for aa{sv} that leads through ReadDictionaryList back to
 * ReadDictionary. AppendDictionary goes the other way. Errors are negative errno values handed
 * straight up, leaving the message in the middle of its containers, so a caller should give it up
 * then.
 */
#include "client/dictionary.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace qm::client {
namespace {

// T has to be exactly as wide as the D-Bus type, because sd-bus writes through an untyped pointer.
// A result of 0 means the container has no more elements, and *out is then left alone.
template <typename T>
int ReadBasic(sd_bus_message* m, char type, Value* out) {
    T value{};
    const int rc = sd_bus_message_read_basic(m, type, &value);
    if (rc > 0) {
        *out = value;
    }
    return rc;
}

// The value inside a variant whose contents are `contents`.
int ReadContents(sd_bus_message* m, const char* contents, Value* out, bool* kept) {
    const std::string_view type = contents != nullptr ? contents : "";
    *kept = true;
    if (type == "b") {
        // sd-bus stores a boolean as a four-byte int; reading into a bool would write past it.
        int value = 0;
        const int rc = sd_bus_message_read_basic(m, 'b', &value);
        *out = value != 0;
        return rc;
    }
    if (type == "i") {
        return ReadBasic<std::int32_t>(m, 'i', out);
    }
    if (type == "u") {
        return ReadBasic<std::uint32_t>(m, 'u', out);
    }
    if (type == "t") {
        return ReadBasic<std::uint64_t>(m, 't', out);
    }
    if (type == "s") {
        // The pointer leads into the message's own memory, so the text is copied while the message
        // is still there.
        const char* text = nullptr;
        const int rc = sd_bus_message_read_basic(m, 's', &text);
        *out = std::string(text != nullptr ? text : "");
        return rc;
    }
    if (type == "ay") {
        const void* data = nullptr;
        std::size_t size = 0;
        // As with strings, the data belongs to the message. The null check gives an empty array a
        // length of 0.
        const int rc = sd_bus_message_read_array(m, 'y', &data, &size);
        *out = Bytes{std::string(static_cast<const char*>(data), data != nullptr ? size : 0)};
        return rc;
    }
    if (type == "as") {
        char** strv = nullptr;
        const int rc = sd_bus_message_read_strv(m, &strv);
        std::vector<std::string> list;
        // Here the caller owns both the strings and the array that holds them, which ends with a
        // null pointer, so each is freed after copying. If the read failed, strv is still null and
        // the loop does not run.
        for (char** s = strv; s != nullptr && *s != nullptr; ++s) {
            list.emplace_back(*s);
            std::free(*s);
        }
        std::free(strv);
        *out = std::move(list);
        return rc;
    }
    if (type == "aa{sv}") {
        DictionaryList list;
        const int rc = ReadDictionaryList(m, &list);
        *out = std::move(list);
        return rc;
    }
    *kept = false;
    // An unknown type is not an error, but its value has to be passed over: sd-bus refuses to
    // leave a container that still has unread contents. The key is then left out of the result.
    return sd_bus_message_skip(m, contents);
}

}  // namespace

int ReadDictionary(sd_bus_message* m, Dictionary* out) {
    int rc = sd_bus_message_enter_container(m, 'a', "{sv}");
    // 0 means there is nothing left to enter. The caller expects a dictionary here, so that
    // becomes an error too.
    if (rc <= 0) {
        return rc < 0 ? rc : -EBADMSG;
    }
    // Gives 0 at the end of the array, which ends the loop normally; a negative result also ends
    // it and is returned at the bottom.
    while ((rc = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        // The variant's signature has to be peeked at first, because entering it requires naming
        // its contents.
        if ((rc = sd_bus_message_read_basic(m, 's', &key)) < 0 ||
            (rc = sd_bus_message_peek_type(m, nullptr, &contents)) < 0 ||
            (rc = sd_bus_message_enter_container(m, 'v', contents)) < 0) {
            return rc;
        }
        Value value;
        bool kept = false;
        // The two exits go from the inside out: first the variant, then the entry.
        if ((rc = ReadContents(m, contents, &value, &kept)) < 0 ||
            (rc = sd_bus_message_exit_container(m)) < 0 ||
            (rc = sd_bus_message_exit_container(m)) < 0) {
            return rc;
        }
        if (kept) {
            // A key that comes twice keeps its last value. *out is not cleared first, so entries
            // it already had stay unless replaced.
            out->values[key != nullptr ? key : ""] = std::move(value);
        }
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(m);
}

int ReadDictionaryList(sd_bus_message* m, DictionaryList* out) {
    int rc = sd_bus_message_enter_container(m, 'a', "a{sv}");
    if (rc <= 0) {
        return rc < 0 ? rc : -EBADMSG;
    }
    // Passing false asks about the end of this array, not of the whole message. The test comes
    // first because ReadDictionary treats a missing dictionary as an error; an empty list simply
    // adds nothing.
    while ((rc = sd_bus_message_at_end(m, false)) == 0) {
        Dictionary entry;
        if ((rc = ReadDictionary(m, &entry)) < 0) {
            return rc;
        }
        out->push_back(std::move(entry));
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(m);
}

int AppendDictionary(sd_bus_message* m, const Dictionary& dictionary) {
    int rc = sd_bus_message_open_container(m, 'a', "{sv}");
    for (const auto& [key, value] : dictionary.values) {
        // The rc tested first is that of opening the array. An empty dictionary skips the loop, so
        // the last line tests it again.
        if (rc < 0 || (rc = sd_bus_message_open_container(m, 'e', "sv")) < 0 ||
            (rc = sd_bus_message_append_basic(m, 's', key.c_str())) < 0) {
            return rc;
        }
        if (const bool* b = std::get_if<bool>(&value)) {
            // The variant's signature comes before its value. The bool is passed as an int, as
            // sd-bus expects for "b".
            rc = sd_bus_message_append(m, "v", "b", *b ? 1 : 0);
        } else if (const std::int32_t* i = std::get_if<std::int32_t>(&value)) {
            rc = sd_bus_message_append(m, "v", "i", *i);
        } else if (const std::uint32_t* u = std::get_if<std::uint32_t>(&value)) {
            rc = sd_bus_message_append(m, "v", "u", *u);
        } else if (const std::uint64_t* t = std::get_if<std::uint64_t>(&value)) {
            rc = sd_bus_message_append(m, "v", "t", *t);
        } else if (const std::string* s = std::get_if<std::string>(&value)) {
            rc = sd_bus_message_append(m, "v", "s", s->c_str());
        } else if (const Bytes* y = std::get_if<Bytes>(&value)) {
            // The bytes may contain zeros, so they go in with an explicit length into a variant
            // opened and closed by hand.
            if ((rc = sd_bus_message_open_container(m, 'v', "ay")) >= 0 &&
                (rc = sd_bus_message_append_array(m, 'y', y->bytes.data(), y->bytes.size())) >= 0) {
                rc = sd_bus_message_close_container(m);
            }
        } else if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
            if ((rc = sd_bus_message_open_container(m, 'v', "as")) >= 0 &&
                (rc = sd_bus_message_open_container(m, 'a', "s")) >= 0) {
                for (const std::string& item : *list) {
                    if ((rc = sd_bus_message_append_basic(m, 's', item.c_str())) < 0) {
                        return rc;
                    }
                }
                // Two containers are open here: the first close ends the array, the second the
                // variant around it.
                if ((rc = sd_bus_message_close_container(m)) >= 0) {
                    rc = sd_bus_message_close_container(m);
                }
            }
        } else {
            // Reached by a value of a kind not handled above, such as a list of dictionaries,
            // which can be read but not written.
            rc = -EINVAL;
        }
        if (rc < 0 || (rc = sd_bus_message_close_container(m)) < 0) {
            return rc;
        }
    }
    return rc < 0 ? rc : sd_bus_message_close_container(m);
}

}  // namespace qm::client
