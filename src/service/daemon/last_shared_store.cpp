#include "service/daemon/last_shared_store.h"

#include <algorithm>
#include <cerrno>

#include "platform/linux/common/files.h"

namespace qm::service {
namespace {

constexpr char kFile[] = "last-shared";

// A connection id as the kernel names interfaces: 1 to 15 bytes, printable, no '/', ':' or
// space, not "." or "..". Anything else (an older GUID id, a damaged file) names none.
constexpr std::size_t kMaxIdLength = 15;

bool IsId(const std::string& text) {
    return !text.empty() && text.size() <= kMaxIdLength && text != "." && text != ".." &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return c > 0x20 && c <= 0x7E && c != '/' && c != ':'; });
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
