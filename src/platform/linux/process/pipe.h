// The pipes between RunCommand and its tool.
#pragma once

#include "platform/linux/common/unique_fd.h"

namespace qm::linux_process {

// A pipe whose ends are both close-on-exec (the child gets copies on its standard
// descriptors only). A program started without standard streams may get 0, 1 or 2 here;
// posix_spawn's dup2 actions handle that (same-number dup2 clears close-on-exec).
struct Pipe {
    lnx::UniqueFd read;
    lnx::UniqueFd write;
};
// False when the pipe could not be made.
bool MakePipe(Pipe* pipe);

}  // namespace qm::linux_process
