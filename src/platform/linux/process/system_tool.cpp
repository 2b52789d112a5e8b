/*
 * Tries the name in four fixed directories instead of PATH, so the environment cannot change which
 * program is found.
 */
#include "platform/linux/process/system_tool.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qm::linux_process {

std::string FindSystemTool(std::string_view name) {
    static constexpr std::string_view kDirectories[] = {"/usr/sbin/", "/usr/bin/", "/sbin/",
                                                        "/bin/"};
    for (const std::string_view dir : kDirectories) {
        std::string path(dir);
        path.append(name);
        struct stat info {};
        // stat follows symbolic links, so a link to an executable regular file counts too.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

}  // namespace qm::linux_process
