#include "service/daemon/last_shared_store.h"

#include <cerrno>

#include "platform/linux/common/files.h"
#include "service/api/bus_values.h"

namespace qm::service {
namespace {

constexpr char kFile[] = "last-shared";

bool IsId(const std::string& text) {
    Guid guid;
    return bus::GuidFromText(text, &guid) && bus::GuidText(guid) == text;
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
