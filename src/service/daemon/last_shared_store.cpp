#include "service/daemon/last_shared_store.h"

#include <algorithm>
#include <cerrno>

#include "platform/linux/common/files.h"

namespace qm::service {
namespace {

constexpr char kFile[] = "last-shared";

// A connection id: an interface name (at most 15 bytes, printable, no '/' or space), or the
// simulated PC's connection names (longer, with spaces). Anything else (an older GUID id, a
// damaged file) names no connection.
constexpr std::size_t kMaxIdLength = 64;

bool IsId(const std::string& text) {
    return !text.empty() && text.size() <= kMaxIdLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7E && c != '/'; }) &&
           text.front() != ' ' && text.back() != ' ';
}

}  // namespace

std::string LoadLastShared(const std::string& dir) {
    std::string text;
    if (dir.empty() || lnx::ReadWholeFile(dir + "/" + kFile, &text) != 0) {
        return {};
    }
    text = text.substr(0, text.find('\n'));
    return IsId(text) ? text : std::string();
}

int SaveLastShared(const std::string& dir, const std::string& id) {
    if (!IsId(id)) {
        return EINVAL;
    }
    if (const int rc = lnx::EnsurePrivateDir(dir); rc != 0) {
        return rc;
    }
    return lnx::WriteFileAtomically(dir, kFile, id + "\n", 0644);
}

}  // namespace qm::service
