// Finds a console tool in the system's own tool directories.
#pragma once

#include <string>
#include <string_view>

namespace qm::linux_process {

// The full path of the executable regular file `name` in /usr/sbin, /usr/bin, /sbin or /bin
// (first match in that order), or empty. `name` must already be a plain file name.
std::string FindSystemTool(std::string_view name);

}  // namespace qm::linux_process
